/*
 * Keeps a window and its frame on the screen in two stages. Before a frame is known,
 * first_window_size reserves room for a typical one; later FrameInRoom watches the window's events
 * and applies fitted_in_room whenever the margins differ from those last used. The geometry
 * functions hold no state.
 */
#include "app/window_room.h"

#include "app/window_frame_x11.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <optional>

#include "utils/qt_guard.h"

namespace tarnel::shell {

QMargins platform_frame_margins(const QWidget& window) {
    if (const auto x11 = x11_frame_margins(window)) return *x11;
    const QWindow* handle = window.windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

// All-zero margins count as unknown. In a room of 1024x768 the typical frame leaves 1016x734, so a
// wanted 1200x700 becomes 1016x700.
QSize first_window_size(const QSize& wanted, const QRect& room, const QMargins& frame) {
    const QMargins kept = frame.isNull() ? kTypicalFrame : frame;
    return wanted.boundedTo(room.size().shrunkBy(kept));
}

QRect fitted_in_room(const QRect& frame, const QRect& inner, const QRect& room) {
    if (room.contains(frame) || inner.width() > room.width() || inner.height() > room.height()) return inner;
    const QMargins border(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                          frame.bottom() - inner.bottom());
    const QSize size = inner.size().boundedTo(room.size().shrunkBy(border));
    const QSize framed = size.grownBy(border);
    // The size was bounded by the room less the border, so the framed size fits and clamp's upper
    // limit cannot fall below its lower one. In a 1000 wide room at 0, a 908 wide frame at 196
    // moves to 92.
    const int x = std::clamp(frame.left(), room.left(), room.left() + room.width() - framed.width());
    const int y = std::clamp(frame.top(), room.top(), room.top() + room.height() - framed.height());
    return QRect(QPoint(x, y), framed).marginsRemoved(border);
}

namespace {

// Watches the window's show, moves and resizes for the first show and for
// frame margins other than those it last fitted with.
class FrameInRoom final : public QObject {
public:
    FrameInRoom(QWidget& window, FrameMargins margins)
        : QObject(&window), _window(window), _margins(std::move(margins)) {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (watched == &_window && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize))
            guarded("frame in room", [this] { _follow_frame(); });
        return false;
    }

private:
    void _follow_frame() {
        if (!_window.isVisible()) return;
        const QMargins margins = _margins(_window);
        // The empty optional equals no margins, so the first visible pass always fits, even with a
        // frame of zero.
        if (_fitted_with == margins) return;
        // Recorded before setGeometry, whose own move and resize events come back through this
        // filter and must find the margins unchanged.
        _fitted_with = margins;
        const QRect inner = _window.geometry();
        const QRect fitted = fitted_in_room(inner.marginsAdded(margins), inner, _window.screen()->availableGeometry());
        if (fitted != inner) _window.setGeometry(fitted);
    }

    QWidget& _window;
    FrameMargins _margins;
    std::optional<QMargins> _fitted_with;  // none before the first show
};

}  // namespace

// The window owns the filter as its QObject parent and deletes it.
void keep_frame_in_room(QWidget& window, FrameMargins margins) { new FrameInRoom(window, std::move(margins)); }

}  // namespace tarnel::shell
