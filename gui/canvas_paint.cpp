// Painting of the canvas: the picture under the view's zoom and pan.
#include <QPaintEvent>

#include "gui/canvas.h"
#include "utils/qt_guard.h"

void PieceViewerWidget::paintEvent(QPaintEvent*) {
    tarnel::guarded("paintEvent", [&] {
        if (!pixmap) return;
        // The painter is a member; ending it on every path keeps the next
        // paint event free to begin it again.
        struct End {
            QPainter& p;
            ~End() {
                if (p.isActive()) p.end();
            }
        } end{*painter};
        if (!painter->begin(this)) return;
        painter->scale(scale, scale);
        painter->drawPixmap(_pixmap_offset, *pixmap);
    });
}
