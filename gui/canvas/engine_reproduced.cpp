#include "gui/canvas/engine_reproduced.h"

#include <QtGlobal>

namespace tarnel::paint {

bool reproduces_engine_of(std::string_view running, std::string_view built) {
    return !built.empty() && running == built;
}

bool engine_reproduced() {
    static const bool reproduced = reproduces_engine_of(qVersion(), QT_VERSION_STR);
    return reproduced;
}

}  // namespace tarnel::paint
