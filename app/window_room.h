#pragma once
// The main window within the room its screen gives (the screen's available
// geometry), so that a small or scaled screen shows all of it, its title bar
// and its buttons included. The frame a window manager draws is known only
// once it framed the window, after the window first shows.
#include <QMargins>
#include <QRect>
#include <QSize>
#include <functional>

class QWidget;

namespace tarnel::shell {

// The frame margins of a window, as its platform reports them.
using FrameMargins = std::function<QMargins(const QWidget&)>;
// What the platform reports now: none before the window is framed, and none
// on a platform without window managers (offscreen).
QMargins platform_frame_margins(const QWidget& window);
// A frame as window managers commonly draw one (a title bar and thin
// borders), kept free while the window's own frame is not known yet.
inline constexpr QMargins kTypicalFrame{4, 30, 4, 4};

// The size the first window asks for: `wanted`, within the room less the
// window's frame (`frame`; kTypicalFrame while none is known).
QSize first_window_size(const QSize& wanted, const QRect& room, const QMargins& frame = {});
// Where a window goes, given its geometry with its frame (`frame`) and
// without (`inner`): as it is when its frame lies within the room, or when it
// is larger than the room by itself (a size chosen on purpose); otherwise
// shrunk and moved so that its frame lies within the room.
QRect fitted_in_room(const QRect& frame, const QRect& inner, const QRect& room);
// Brings the window's frame within its screen's room when it first shows and
// again whenever its frame margins change (the window manager framed it),
// never on a move or resize of the user's. `margins` gives the window's
// frame margins (tests model a window manager there).
void keep_frame_in_room(QWidget& window, FrameMargins margins);

}  // namespace tarnel::shell
