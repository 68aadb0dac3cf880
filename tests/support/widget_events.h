#pragma once
// Mouse and wheel events sent to a widget as Qt delivers them, for tests and
// benchmarks that drive a widget as the user does. Positions are widget
// pixels.
#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

namespace tarnel::testing {

// `button`: the one pressed or released (none for a move); `held`: those
// held once the event is handled.
inline void send_mouse(QWidget& w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, at, w.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

// A wheel turned by `angle_y` eighths of a degree (120: a notch away from the user).
inline void send_wheel(QWidget& w, QPointF at, int angle_y) {
    QWheelEvent event(at, w.mapToGlobal(at), QPoint(), QPoint(0, angle_y), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &event);
}

}  // namespace tarnel::testing
