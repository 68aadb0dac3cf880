// View geometry of the canvas (zoom, pan, coordinates) and the active piece
// with the pixmap built from its display buffer.
#include <QPaintEngine>
#include <algorithm>
#include <cmath>
#include <iostream>

#include "gui/canvas.h"
#include "gui/canvas/lagging_tiles.h"
#include "gui/canvas/rgb32_image.h"
#include "platform/imaging.h"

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

std::vector<double> PieceViewerWidget::getCurrentWindowCoords() const { return _window_at(_pixmap_offset); }

std::vector<double> PieceViewerWidget::_window_at(const QPointF& pan) const {
    const double x0 = -pan.x(), y0 = -pan.y();
    return {x0, y0, width() / scale + x0, height() / scale + y0};
}

namespace {

// The pixmap of a shown image, held as 32-bit pixels: the raster engine
// draws those straight, while 24-bit ones are converted anew, span by span,
// in every frame (three to five times the cost of the image layer). The
// pixel values are the same.
QPixmap pixmap_of(const QImage& shown) {
    if (shown.format() == QImage::Format_RGB888) return QPixmap::fromImage(tarnel::rgb32_of(shown));
    return QPixmap::fromImage(shown);
}

// The smallest rectangle holding every part.
tarnel::PixelRect bounds_of(const tarnel::ShownParts& parts) {
    if (parts.empty()) return {};
    tarnel::PixelRect all = parts.front().first;
    for (const auto& [part, lag] : parts)
        all = {std::min(all.row0, part.row0), std::max(all.row1, part.row1), std::min(all.col0, part.col0),
               std::max(all.col1, part.col1)};
    return all;
}

}  // namespace

void PieceViewerWidget::_rebuild_pixmap() {
    const QImage shown = active_piece->get_image_buffer_as_qimage();
    // A pixmap of the same size is drawn over in place: making a new one
    // costs more than the whole adjustment of a large image.
    if (pixmap && !shown.isNull() && pixmap->size() == shown.size()) {
        QPainter over(&*pixmap);
        over.setCompositionMode(QPainter::CompositionMode_Source);
        over.drawImage(0, 0, shown);
    } else {
        pixmap = pixmap_of(shown);
    }
    _pixmap_shows_active_piece();
}

void PieceViewerWidget::_pixmap_shows_active_piece() {
    if (!_lagging) _lagging = std::make_unique<tarnel::paint::LaggingTiles>();
    _lagging->reset(active_piece->image.rows(), active_piece->image.cols());
    _pixmap_piece = active_piece;
    _pixmap_key = pixmap ? std::optional<qint64>(pixmap->cacheKey()) : std::nullopt;
}

bool PieceViewerWidget::_pixmap_is_of_active_piece() const {
    return active_piece && pixmap && _lagging && _pixmap_key && *_pixmap_key == pixmap->cacheKey() &&
           _pixmap_piece.lock() == active_piece &&
           pixmap->size() == QSize(static_cast<int>(active_piece->image.cols()),
                                   static_cast<int>(active_piece->image.rows()));
}

QImage* PieceViewerWidget::_pixmap_pixels(QPainter& on) {
    // Begun on the pixmap, the painter gives its pixels to this pixmap alone
    // (copied first when an image taken from it shares them) and gives the
    // pixmap a new cacheKey, which the kept layers read.
    if (!on.begin(&*pixmap)) return nullptr;
    QPaintEngine* engine = on.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    QImage* pixels = device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    if (pixels && pixels->format() == QImage::Format_RGB32 && pixels->size() == pixmap->size()) return pixels;
    on.end();
    return nullptr;
}

std::array<double, 3> PieceViewerWidget::_shown_tops() const { return _shown_tops(*active_piece); }

std::array<double, 3> PieceViewerWidget::_shown_tops(const Piece& piece) {
    std::array<double, 3> tops{1.0, 1.0, 1.0};
    for (std::int64_t c = 0; c < std::min<std::int64_t>(3, piece.image.channels()); ++c)
        tops[static_cast<std::size_t>(c)] = piece._display_top(c);
    return tops;
}

void PieceViewerWidget::_write_pixmap(const tarnel::ShownParts& parts) {
    if (parts.empty()) return;
    QPainter on;
    if (QImage* pixels = _pixmap_pixels(on)) {
        active_piece->finish_display(bounds_of(parts));
        tarnel::put_shown_channels(active_piece->_display_image_buffer, _shown_tops(), parts, pixels->bits(),
                                   pixels->bytesPerLine());
        on.end();
        _pixmap_key = pixmap->cacheKey();
        return;
    }
    // Pixels held elsewhere (another platform): the whole pixmap anew.
    _rebuild_pixmap();
}

void PieceViewerWidget::_bring_pixmap_to_view() {
    if (!_lagging || !_lagging->any()) return;
    if (!_pixmap_is_of_active_piece()) {
        // The pixmap was replaced: nothing of it lags behind the piece.
        _lagging->reset(0, 0);
        return;
    }
    _write_pixmap(_lagging->take(_pixels_in_view()));
}

tarnel::PixelRect PieceViewerWidget::_pixels_in_view() const {
    const std::vector<double> w = getCurrentWindowCoords();
    // The image pixels the widget shows, with one more around for rounding.
    const auto bound = [](double v, std::int64_t size) {
        return static_cast<std::int64_t>(std::clamp(v, -1.0, static_cast<double>(size) + 1.0));
    };
    const std::int64_t rows = active_piece->image.rows(), cols = active_piece->image.cols();
    tarnel::PixelRect view{0, rows, 0, cols};
    if (std::all_of(w.begin(), w.end(), [](double v) { return std::isfinite(v); }))
        view = {bound(std::floor(w[1]) - 1, rows), bound(std::ceil(w[3]) + 1, rows), bound(std::floor(w[0]) - 1, cols),
                bound(std::ceil(w[2]) + 1, cols)};
    return view;
}

void PieceViewerWidget::_complete_pixmap() {
    if (!_lagging || !_lagging->any()) return;
    if (!_pixmap_is_of_active_piece()) {
        _lagging->reset(0, 0);
        return;
    }
    _write_pixmap(_lagging->take_all());
}

void PieceViewerWidget::setActivePiece(const std::shared_ptr<Piece>& piece, bool goto_cell) {
    if (!piece) {
        std::cout << "setActivePiece: no piece was given, the view stays as it is" << std::endl;
        return;
    }
    // Read first: a piece whose image cannot be shown leaves the viewer as it was.
    QImage shown = tarnel::rgb32_of(piece->display_image_buffer(), _shown_tops(*piece));
    const double old_scale = scale;
    active_piece = piece;
    // The pixmap takes the pixels straight from the display buffer, and no
    // packed RGB image of the piece is kept beside it: at microscopy scale
    // each such copy is as large as the image itself.
    image.reset();
    pixmap = QPixmap::fromImage(std::move(shown));
    _pixmap_key.reset();
    zoomToScreen();
    update();
    _pixmap_shows_active_piece();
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
    pixmap = pixmap_of(new_image);
    _pixmap_key.reset();
    zoomToScreen();
    update();
}

void PieceViewerWidget::resetImageViewer() {
    image.reset();
    active_piece.reset();
    pixmap.reset();
    _pixmap_key.reset();
    painter = std::make_unique<QPainter>();
    _last_drag_pos.reset();
    _pixmap_offset = QPointF(0.0, 0.0);
    resetAllAnnotationState();
}

void PieceViewerWidget::adjustImage(const ChannelAdjustmentPtr& c) { adjustImage(ChannelAdjustmentList{c}); }

void PieceViewerWidget::adjustImage(const ChannelAdjustmentList& c) {
    if (!active_piece) return;
    // Only the channels of the records changed; in live mode only inside
    // the live square, which the whole channel covers.
    unsigned channels = 0;
    for (const auto& record : c)
        if (record && record->channel >= 0 && record->channel < 3) channels |= 1u << record->channel;
    if (!active_piece->live_mode && channels && _adjust_into_view(c, channels)) {
        update();
        return;
    }
    const bool in_place = _pixmap_is_of_active_piece();
    // Marked first: a record that fails leaves those before it applied, and
    // the next frame shows them.
    if (in_place) _lagging->mark({0, active_piece->image.rows(), 0, active_piece->image.cols()}, channels);
    active_piece->apply_adjustment(c);
    if (in_place)
        _bring_pixmap_to_view();
    else
        _rebuild_pixmap();
    update();
}

bool PieceViewerWidget::_adjust_into_view(const ChannelAdjustmentList& c, unsigned channels) {
    // Each part recomputed goes into the pixmap's part in view at once,
    // while it is still in the cache of the core that recomputed it; the
    // rest of the display follows in the background and the rest of the
    // pixmap lags behind.
    const tarnel::ImageArray& display = active_piece->_display_image_buffer;
    if (!_pixmap_is_of_active_piece() ||
        (display.dtype() != tarnel::DType::uint8 && display.dtype() != tarnel::DType::uint16))
        return false;
    QPainter on;
    QImage* pixels = _pixmap_pixels(on);
    if (!pixels) return false;
    // The pixmap's new cacheKey is taken however the adjustment ends.
    struct EndAndTakeKey {
        PieceViewerWidget& w;
        QPainter& on;
        ~EndAndTakeKey() {
            if (on.isActive()) on.end();
            w._pixmap_key = w.pixmap->cacheKey();
        }
    } end_and_take_key{*this, on};
    _lagging->mark({0, active_piece->image.rows(), 0, active_piece->image.cols()}, channels);
    const tarnel::ShownParts in_view = _lagging->take(_pixels_in_view());
    unsigned wanted = channels;
    for (const auto& part : in_view) wanted |= part.second;
    const std::array<double, 3> tops = _shown_tops();
    // Made once here, not for every run of rows.
    const tarnel::ShownLevels levels = tarnel::shown_levels(display, tops, wanted & 7u);
    uchar* const bits = pixels->bits();
    const qsizetype bytes_per_line = pixels->bytesPerLine();
    try {
        // The display is finished first where the pixmap is written now.
        active_piece->apply_adjustment(c, bounds_of(in_view), [&](std::int64_t channel, const tarnel::PixelRect& at) {
            if (channel < 0 || channel >= 3) return;
            // The parts come row of tiles after row of tiles: those meeting
            // `at` follow one another.
            tarnel::ShownParts met;
            auto part = std::partition_point(in_view.begin(), in_view.end(),
                                             [&](const auto& p) { return p.first.row1 <= at.row0; });
            for (; part != in_view.end() && part->first.row0 < at.row1; ++part) {
                const tarnel::PixelRect& r = part->first;
                const tarnel::PixelRect both{std::max(r.row0, at.row0), std::min(r.row1, at.row1),
                                             std::max(r.col0, at.col0), std::min(r.col1, at.col1)};
                if (!both.empty()) met.push_back({both, part->second & (1u << channel)});
            }
            tarnel::put_shown_channels(display, tops, levels, met, bits, bytes_per_line);
        });
    } catch (...) {
        // A record that failed leaves the part in view as stale as the rest:
        // it lags again, in every channel it lagged in.
        for (const auto& [part, lag] : in_view) _lagging->mark(part, lag);
        throw;
    }
    // Channels that lagged there from before.
    tarnel::ShownParts before;
    for (const auto& [part, lag] : in_view)
        if (lag & ~channels) before.push_back({part, lag & ~channels});
    tarnel::put_shown_channels(display, tops, levels, before, bits, bytes_per_line);
    return true;
}

void PieceViewerWidget::resetPixmapFromActivePiece() {
    // Live mode can be on while the viewer is empty: then there is nothing to restore.
    if (!active_piece) return;
    active_piece->reset_live_mode_adjustment();
    active_piece->clear_live_mode_children();
    _rebuild_pixmap();
    update();
}
