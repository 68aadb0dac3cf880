// Painting of a waveform into the ABR viewer; runs inside paint handlers, so
// nothing here may throw.
#include <QColor>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QString>
#include <algorithm>
#include <cmath>
#include <memory>

#include "state/abr_experiment.h"
#include "state/abr_trace_geometry.h"
#include "state/abr_trace_stroke.h"
#include "state/abr_waveform.h"
#include "utils/parallel_rows.h"
#include "utils/raster_bands.h"

namespace {

QPen round_pen(const QColor& color, int width) {
    QPen pen;
    pen.setColor(color);
    pen.setCapStyle(Qt::RoundCap);
    pen.setWidth(width);
    return pen;
}

// The largest raw sample; NaN when any sample is NaN.
double raw_maximum(const std::vector<double>& data) {
    double m = data.front();
    for (double v : data) {
        if (std::isnan(v)) return v;
        m = std::max(m, v);
    }
    return m;
}

// The translucent halo of the threshold level: green when the user set it.
QPen halo_pen(bool set_manually) {
    return round_pen(set_manually ? QColor(0, 255, 0, 100) : QColor(255, 0, 0, 100), 4);
}

void stroke_trace(QPainter& p, const QPainterPath& path, bool halo, bool set_manually) {
    if (halo) {
        p.setPen(halo_pen(set_manually));
        p.drawPath(path);
    }
    p.setPen(round_pen(QColor(0, 0, 0), 2));
    p.drawPath(path);
}

bool same_points(const std::vector<QPointF>& a, const std::vector<QPointF>& b) {
    // Exact: QPointF's operator== is fuzzy.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const QPointF& u, const QPointF& v) { return u.x() == v.x() && u.y() == v.y(); });
}

// Whether stroking onto an image of its own and copying that over gives the
// painter's pixels: an aliased raster painter moved by whole device pixels at
// most (a child widget's painter is moved by its position) without a brush
// (drawPath would fill one), fading or other blending.
bool can_copy_stroke(const QPainter& p) {
    const QPaintEngine* engine = p.paintEngine();
    const QTransform t = p.deviceTransform();
    return engine && engine->type() == QPaintEngine::Raster && t.type() <= QTransform::TxTranslate &&
           std::floor(t.dx()) == t.dx() && std::floor(t.dy()) == t.dy() && std::abs(t.dx()) < 1e6 &&
           std::abs(t.dy()) < 1e6 && !p.testRenderHint(QPainter::Antialiasing) && p.brush().style() == Qt::NoBrush &&
           p.opacity() == 1.0 && p.compositionMode() == QPainter::CompositionMode_SourceOver;
}

}  // namespace

// A stroked trace on a transparent image placed at origin in painter units,
// keyed by everything the stroke depends on.
struct TraceSprite {
    QPointF start;
    std::vector<QPointF> points;
    bool halo = false;
    bool set_manually = false;
    QRect visible;  // where the painter can put pixels, in its own units
    QPoint origin;
    QImage image;

    bool matches(const TraceSprite& o) const {
        return start.x() == o.start.x() && start.y() == o.start.y() && halo == o.halo &&
               set_manually == o.set_manually && visible == o.visible && same_points(points, o.points);
    }
};

namespace {

// The pixels the stroke can reach: the points' bounds widened by the halo's
// half width and a pixel of rounding, within what the painter shows.
QRect stroke_bounds(const TraceSprite& s) {
    double x0 = s.start.x(), x1 = x0, y0 = s.start.y(), y1 = y0;
    for (const QPointF& pt : s.points) {
        x0 = std::min(x0, pt.x());
        x1 = std::max(x1, pt.x());
        y0 = std::min(y0, pt.y());
        y1 = std::max(y1, pt.y());
    }
    constexpr double margin = 4.0;
    // Clamped before converting: a trace far off the device has no pixels on it.
    auto px = [](double v, int lo, int hi) { return static_cast<int>(std::clamp(v, lo - 1.0, hi + 1.0)); };
    const QRect& in = s.visible;
    const QRect reach(QPoint(px(std::floor(x0 - margin), in.left(), in.right()),
                             px(std::floor(y0 - margin), in.top(), in.bottom())),
                      QPoint(px(std::ceil(x1 + margin), in.left(), in.right()),
                             px(std::ceil(y1 + margin), in.top(), in.bottom())));
    return reach.intersected(in);
}

QPainterPath path_of(const QPointF& start, const std::vector<QPointF>& points) {
    QPainterPath path;
    path.reserve(static_cast<int>(points.size()) + 1);
    path.moveTo(start);
    for (const QPointF& pt : points) path.lineTo(pt);
    return path;
}

// Strokes a sprite's trace onto its image, halo first, with the pixels of
// drawPath; runs on any thread (the image and the painter are the sprite's
// own). Leaves the image null when it fails.
void stroke_sprite(TraceSprite& s) noexcept {
    try {
        s.image.fill(Qt::transparent);
        QPainter sp(&s.image);
        sp.translate(-s.origin.x(), -s.origin.y());
        std::vector<QPointF> vertices;
        vertices.reserve(s.points.size() + 1);
        vertices.push_back(s.start);
        vertices.insert(vertices.end(), s.points.begin(), s.points.end());
        const QRect area(s.origin, s.image.size());
        if (s.halo) {
            // The image is transparent where the halo goes, so writing its
            // colour gives what blending it would; blending a translucent
            // colour is some four times slower.
            sp.setCompositionMode(QPainter::CompositionMode_Source);
            stroke_in_tiles(sp, area, vertices, halo_pen(s.set_manually));
            sp.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        stroke_in_tiles(sp, area, vertices, round_pen(QColor(0, 0, 0), 2));
    } catch (...) {
        s.image = QImage();
    }
}

// Copies a sprite onto the painter a band of rows at a time
// (utils/raster_bands.h); each pixel is a copy of its own, so the pixels are
// those of one copy.
void blit(QPainter& p, const TraceSprite& s) {
    for (const QRect& band : tarnel::raster::row_bands(s.image.rect()))
        p.drawImage(s.origin + band.topLeft(), s.image, band);
}

}  // namespace

// What one draw puts on the painter, worked out before anything is painted,
// so that the strokes of many traces can be made side by side.
struct ABRWaveform::DrawPlan {
    TraceGeometry geometry;
    bool copy = false;                            // through a sprite
    std::shared_ptr<const TraceSprite> sprite;    // the one to copy
    std::shared_ptr<TraceSprite> stroke;          // the same when it is new, still to be stroked
};

std::optional<ABRWaveform::DrawPlan> ABRWaveform::_plan_draw(const QPainter& p, double x, double y,
                                                               std::optional<double> normalization_factor) {
    const QPaintDevice* device = p.device();
    if (!device) return std::nullopt;
    _x = x;
    _y = y;

    const auto experiment = get_parent();
    if (data.empty() || !experiment || experiment->size() == 0) return std::nullopt;

    double f = normalization_factor && *normalization_factor != 0.0 ? *normalization_factor
                                                                     : raw_maximum(data);
    // A trace whose maximum is 0 (or not finite) still shows, unscaled.
    if (f == 0.0 || !std::isfinite(f)) f = 1.0;

    std::vector<double> values;
    try {
        values = get_data(true);
    } catch (...) {
        return std::nullopt;  // the filter cannot run on this trace; nothing sensible to show
    }
    for (double& v : values) v /= f;

    TraceLayout layout;
    layout.width = device->width();
    layout.height = device->height();
    layout.x = x;
    layout.y = y;
    layout.offset = offset;
    layout.x_scale = x_scale;
    layout.y_scale = y_scale;
    layout.n_waveforms = experiment->size();
    DrawPlan plan;
    plan.geometry = trace_geometry(values, layout);
    if (!plan.geometry.start) return std::nullopt;
    y_pos = plan.geometry.start->y();

    plan.copy = can_copy_stroke(p);
    if (!plan.copy) return plan;
    auto wanted = std::make_shared<TraceSprite>();
    wanted->start = *plan.geometry.start;
    wanted->halo = is_thr;
    wanted->set_manually = thr_set_manually;
    // A widget's painter shows the widget's rectangle; an image's painter
    // moved by d shows the image's rectangle moved back by d.
    const QRect own(0, 0, device->width(), device->height());
    const QTransform t = p.deviceTransform();
    wanted->visible = own.united(own.translated(-static_cast<int>(t.dx()), -static_cast<int>(t.dy())));
    wanted->points = plan.geometry.points;
    if (_trace_sprite && _trace_sprite->matches(*wanted)) {
        plan.sprite = _trace_sprite;
        return plan;
    }
    const QRect bounds = stroke_bounds(*wanted);
    wanted->origin = bounds.topLeft();
    if (!bounds.isEmpty()) {
        wanted->image = QImage(bounds.size(), QImage::Format_ARGB32_Premultiplied);
        if (wanted->image.isNull()) {
            // No memory for the image: stroke straight onto the painter.
            _trace_sprite.reset();
            plan.copy = false;
            return plan;
        }
        plan.stroke = wanted;
    }
    plan.sprite = wanted;
    _trace_sprite = std::move(wanted);
    return plan;
}

void ABRWaveform::_finish_draw(QPainter& p, DrawPlan& plan) {
    const TraceGeometry& g = plan.geometry;
    if (plan.stroke && plan.stroke->image.isNull()) {
        // Its stroke failed: stroke straight onto the painter instead.
        if (_trace_sprite == plan.stroke) _trace_sprite.reset();
        plan.copy = false;
    }
    if (!plan.copy) {
        stroke_trace(p, path_of(*g.start, g.points), is_thr, thr_set_manually);
    } else {
        if (plan.sprite && !plan.sprite->image.isNull()) blit(p, *plan.sprite);
        p.setPen(round_pen(QColor(0, 0, 0), 2));
    }

    if (g.label_rect)
        p.drawText(*g.label_rect, Qt::AlignRight | Qt::AlignBottom,
                   QString::fromStdString(tarnel::level_text(level) + " dB"));
}

void ABRWaveform::draw(QPainter& p, double x, double y, std::optional<double> normalization_factor) {
    std::optional<DrawPlan> plan = _plan_draw(p, x, y, normalization_factor);
    if (!plan) return;
    if (plan->stroke) stroke_sprite(*plan->stroke);
    _finish_draw(p, *plan);
}

void ABRWaveform::draw_all(QPainter& p, const std::vector<std::shared_ptr<ABRWaveform>>& waveforms, double x,
                           const std::vector<double>& ys, std::optional<double> normalization_factor) {
    const std::size_t n = std::min(waveforms.size(), ys.size());
    std::vector<std::optional<DrawPlan>> plans(n);
    std::vector<TraceSprite*> strokes;
    for (std::size_t i = 0; i < n; ++i) {
        if (!waveforms[i]) continue;
        plans[i] = waveforms[i]->_plan_draw(p, x, ys[i], normalization_factor);
        if (plans[i] && plans[i]->stroke) strokes.push_back(plans[i]->stroke.get());
    }

    // The strokes are most of a frame in which many traces changed: they are
    // made side by side, each on its own image, and all are done before any
    // is copied, so the painter sees them in the traces' order as before.
    tarnel::side_by_side(strokes.size(), [&](std::size_t k) { stroke_sprite(*strokes[k]); });

    for (std::size_t i = 0; i < n; ++i)
        if (plans[i]) waveforms[i]->_finish_draw(p, *plans[i]);
}
