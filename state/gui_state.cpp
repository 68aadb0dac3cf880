/*
 * Both operations throw NotImplementedError, and load ignores its path.
 */
#include "state/gui_state.h"

#include "utils/errors.h"

void GUIState::load(const std::string&) { throw tarnel::NotImplementedError(); }
void GUIState::save() { throw tarnel::NotImplementedError(); }
