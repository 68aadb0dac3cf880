#pragma once
// The frame an X11 window manager draws around a window, its border included.
// The frame margins Qt reports leave out the border width the manager's frame
// window has of its own, so a window fitted by them runs that border past the
// screen's edges.
#include <QMargins>
#include <QRect>
#include <optional>

class QWidget;

namespace tarnel::shell {

// The margins between a window (`client`) and the outer edge of the frame
// around it (`frame`, its border included), both in the screen's pixels.
QMargins margins_between(const QRect& client, const QRect& frame);
// The window's frame margins in its own (device independent) pixels, rounded
// out; none where the platform is not X11 or no window manager framed it yet.
std::optional<QMargins> x11_frame_margins(const QWidget& window);

}  // namespace tarnel::shell
