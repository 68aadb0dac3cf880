#include "app/window_room.h"

#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace tarnel::shell {

QSize first_window_size(const QSize& wanted, const QRect& room) { return wanted.boundedTo(room.size()); }

QRect fitted_in_room(const QRect& frame, const QRect& inner, const QRect& room) {
    if (room.contains(frame) || inner.width() > room.width() || inner.height() > room.height()) return inner;
    const QMargins border(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                          frame.bottom() - inner.bottom());
    const QSize size = inner.size().boundedTo(room.size().shrunkBy(border));
    const QSize framed = size.grownBy(border);
    const int x = std::clamp(frame.left(), room.left(), room.left() + room.width() - framed.width());
    const int y = std::clamp(frame.top(), room.top(), room.top() + room.height() - framed.height());
    return QRect(QPoint(x, y), framed).marginsRemoved(border);
}

void fit_in_room(QWidget& window) {
    const QRect room = window.screen()->availableGeometry();
    const QRect fitted = fitted_in_room(window.frameGeometry(), window.geometry(), room);
    if (fitted != window.geometry()) window.setGeometry(fitted);
}

}  // namespace tarnel::shell
