#pragma once
// For timing the start from outside: with TARNEL_EXIT_AFTER_FIRST_PAINT set,
// the program says "first paint" on standard output once its window has
// painted for the first time, and ends.
class QWidget;

namespace tarnel::shell {

// Whether the environment asks for it (the variable set and not empty).
bool exit_after_first_paint_asked();

// After `window`'s first paint event has been handled: the line, then the
// application quits.
void quit_after_first_paint(QWidget* window);

}  // namespace tarnel::shell
