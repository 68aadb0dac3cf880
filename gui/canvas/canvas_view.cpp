// View geometry of the canvas (zoom, pan, coordinates) and the active piece
// with the pixmap built from its display buffer.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "gui/canvas.h"

namespace {

constexpr double zoom_step = 1.1;
constexpr double largest_zoom = 20.0;  // no step in from here on
constexpr double smallest_zoom = 0.01;  // no step out below this

}  // namespace

QPointF PieceViewerWidget::_get_viewport_size() const { return QPointF(width() / scale, height() / scale); }

QPointF PieceViewerWidget::to_image(const QPointF& widget_point) const {
    return widget_point / scale - _pixmap_offset;
}

QPointF PieceViewerWidget::to_widget(const QPointF& image_point) const {
    return (image_point + _pixmap_offset) * scale;
}

void PieceViewerWidget::zoomBy(double scalefactor) {
    double factor = scalefactor;
    // A factor of zero or below would leave no view to speak of.
    if (!(factor > 0.0) || !std::isfinite(factor)) factor = 1.0;
    if ((factor > 1.0 && scale >= largest_zoom) || (factor < 1.0 && scale < smallest_zoom)) factor = 1.0;
    const QPointF before = _get_viewport_size();
    scale *= factor;
    const QPointF after = _get_viewport_size();
    // The image point under the widget centre stays under it.
    _pixmap_offset = QPointF(_pixmap_offset.x() - 0.5 * (before.x() - after.x()),
                             _pixmap_offset.y() - 0.5 * (before.y() - after.y()));
    emit rescaled(factor);
    update();
}

void PieceViewerWidget::zoomIn() { zoomBy(zoom_step); }

void PieceViewerWidget::zoomOut() { zoomBy(1.0 / zoom_step); }

void PieceViewerWidget::zoomReset() { scale = 1.0; }

void PieceViewerWidget::zoomToScreen() {
    double fit = 1.0;
    if (pixmap) {
        const double w = pixmap->width(), h = pixmap->height();
        const double W = width(), H = height();
        // An image larger than the widget in either direction fits inside it;
        // a smaller one grows until it covers the widget.
        fit = (w > W || h > H) ? std::min(W / w, H / h) : std::max(W / w, H / h);
        // An empty image or widget has no fit: the view stays as it is.
        if (!(fit > 0.0) || !std::isfinite(fit)) return;
    }
    zoomReset();
    zoomBy(fit);
}

void PieceViewerWidget::resetImageToViewport() {
    zoomToScreen();
    if (!pixmap) return;
    const QPointF view = _get_viewport_size();
    _pixmap_offset = QPointF((view.x() - pixmap->width()) / 2.0, (view.y() - pixmap->height()) / 2.0);
    zoomBy(1.0);
    update();
}

std::vector<double> PieceViewerWidget::getCurrentWindowCoords() const {
    const double x0 = -_pixmap_offset.x(), y0 = -_pixmap_offset.y();
    return {x0, y0, width() / scale + x0, height() / scale + y0};
}

void PieceViewerWidget::_rebuild_pixmap() {
    tarnel::paint::ShownImage next = tarnel::paint::ShownImage::of(active_piece);
    // What the engine was given to draw stays resident for the next frame.
    if (pixmap) next.keep_engine_pixels_of(*pixmap);
    pixmap = std::move(next);
}

void PieceViewerWidget::setActivePiece(const std::shared_ptr<Piece>& piece, bool goto_cell) {
    if (!piece) {
        std::cout << "setActivePiece: no piece was given, the view stays as it is" << std::endl;
        return;
    }
    // Made first: a piece whose image cannot be shown leaves the viewer as it was.
    tarnel::paint::ShownImage shown = tarnel::paint::ShownImage::of(piece);
    const double old_scale = scale;
    if (piece != active_piece) _end_drags_on_piece_left();
    active_piece = piece;
    // The pixmap reads the piece's own samples, and no packed RGB image of
    // the piece is kept beside it: at microscopy scale each such copy is as
    // large as the image itself.
    image.reset();
    pixmap = std::move(shown);
    zoomToScreen();
    update();
    resetImageToViewport();
    if (!goto_cell) return;

    zoomBy(old_scale / scale);
    const auto selected = active_piece->get_selected_children();
    // Without a selected child the image stays centred at the old zoom.
    if (selected.empty() || selected.front()->bbox.size() != 4) return;
    const auto& box = selected.front()->bbox;
    const double cx = (box[2] - box[0]) / 2.0 + box[0];
    const double cy = (box[3] - box[1]) / 2.0 + box[1];
    _pixmap_offset = QPointF(width() / 2.0 / scale - cx, height() / 2.0 / scale - cy);
    update();
}

void PieceViewerWidget::setImage(const QImage& new_image) {
    image = new_image;
    pixmap = tarnel::paint::ShownImage(new_image);
    zoomToScreen();
    update();
}

void PieceViewerWidget::resetImageViewer() {
    _end_drags_on_piece_left();
    image.reset();
    active_piece.reset();
    pixmap.reset();
    painter = std::make_unique<QPainter>();
    _last_drag_pos.reset();
    _pixmap_offset = QPointF(0.0, 0.0);
    resetAllAnnotationState();
}

void PieceViewerWidget::adjustImage(const ChannelAdjustmentPtr& c) { adjustImage(ChannelAdjustmentList{c}); }

void PieceViewerWidget::adjustImage(const ChannelAdjustmentList& c) {
    if (!active_piece) return;
    // The pixmap reads the image through the new tables at once, so nothing
    // of the display buffer is recomputed first: all of it follows in the
    // background for its readers. A record that fails leaves those before
    // it applied, and the pixmap shows them.
    try {
        active_piece->apply_adjustment(c, tarnel::PixelRect{}, {});
    } catch (...) {
        _rebuild_pixmap();
        update();
        throw;
    }
    _rebuild_pixmap();
    update();
}

void PieceViewerWidget::resetPixmapFromActivePiece() {
    // Live mode can be on while the viewer is empty: then there is nothing to restore.
    if (!active_piece) return;
    active_piece->reset_live_mode_adjustment();
    active_piece->clear_live_mode_children();
    _rebuild_pixmap();
    update();
}
