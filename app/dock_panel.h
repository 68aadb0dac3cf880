#pragma once
// A dock's panel in a scroll area of its own: the dock columns' widths follow
// the window's (DockRoom), and a panel wider or taller than its dock scrolls
// in it instead of holding the column, and the canvas beside it, to its own
// size.
#include <Qt>

class QWidget;

namespace tarnel::shell {

// `panel` in a new frameless scroll area that resizes it to the room it has,
// down to the panel's least size; the area goes into the dock.
QWidget* scrolling_panel(QWidget* panel, Qt::ScrollBarPolicy horizontal = Qt::ScrollBarAsNeeded);

}  // namespace tarnel::shell
