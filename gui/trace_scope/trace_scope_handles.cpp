// The trace handle: a grey bar at the viewer's left edge whose vertical drag
// steps are reported as deltaPosition.
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <cmath>

#include "gui/trace_scope.h"
#include "utils/qt_guard.h"

DraggableWidget::DraggableWidget(std::shared_ptr<ABRWaveform> w, QWidget* parent)
    : QWidget(parent), waveform(std::move(w)) {
    setWindowTitle(QStringLiteral("Draggable Widget"));
    // The height of 40 is repeated in mouseMoveEvent's lower limit and, halved, in
    // reset_drag_widget_positions; change them together.
    setFixedSize(10, 40);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label = new QLabel(QString(), this);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("QLabel { background-color: gray; }"));
    setToolTip(QStringLiteral("Click and drag"));
    layout->addWidget(label);
}

void DraggableWidget::set_pos(double x, double y) {
    move(static_cast<int>(std::trunc(x)), static_cast<int>(std::trunc(y)));
    update();
}

void DraggableWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging = true;
    // Global coordinates, since the handle moves under the cursor and local ones would shift with
    // it.
    startPos = event->globalPosition().toPoint();
}

void DraggableWidget::mouseMoveEvent(QMouseEvent* event) {
    tarnel::guarded("DraggableWidget::mouseMoveEvent", [&] {
        if (!dragging || !parentWidget()) return;
        const QPoint global = event->globalPosition().toPoint();
        const QPoint d = global - startPos;
        const int top = y() + d.y();
        // In a viewer 500 high the top may be 1 to 459. A refused step leaves startPos alone, so
        // the next accepted step covers the whole distance since the last accepted one.
        if (!(0 < top && top < parentWidget()->height() - 40)) return;
        // The trace's offset and the handle change by the same amount, which keeps them together.
        emit deltaPosition(static_cast<double>(d.y()));
        move(x(), top);
        startPos = global;
    });
}

void DraggableWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragging = false;
}
