#pragma once
// The main window within the room its screen gives (the screen's available
// geometry), so that a small or scaled screen shows all of it, its title bar
// and its buttons included.
#include <QRect>
#include <QSize>

class QWidget;

namespace tarnel::shell {

// The size the first window asks for: `wanted`, within the room.
QSize first_window_size(const QSize& wanted, const QRect& room);
// Where a window goes, given its geometry with its frame (`frame`) and
// without (`inner`): as it is when its frame lies within the room, or when it
// is larger than the room by itself (a size chosen on purpose); otherwise
// shrunk and moved so that its frame lies within the room.
QRect fitted_in_room(const QRect& frame, const QRect& inner, const QRect& room);
// fitted_in_room for a shown window on its own screen: its frame is known
// only once it shows.
void fit_in_room(QWidget& window);

}  // namespace tarnel::shell
