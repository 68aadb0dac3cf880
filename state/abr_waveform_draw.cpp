// Painting of a waveform into the ABR viewer; runs inside paint handlers, so
// nothing here may throw.
#include <QColor>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QString>
#include <cmath>

#include "state/abr_experiment.h"
#include "state/abr_trace_geometry.h"
#include "state/abr_waveform.h"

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

}  // namespace

void ABRWaveform::draw(QPainter& p, double x, double y, std::optional<double> normalization_factor) {
    const QPaintDevice* device = p.device();
    if (!device) return;
    _x = x;
    _y = y;

    const auto experiment = get_parent();
    if (data.empty() || !experiment || experiment->size() == 0) return;

    double f = normalization_factor && *normalization_factor != 0.0 ? *normalization_factor
                                                                     : raw_maximum(data);
    // A trace whose maximum is 0 (or not finite) still shows, unscaled.
    if (f == 0.0 || !std::isfinite(f)) f = 1.0;

    std::vector<double> values;
    try {
        values = get_data(true);
    } catch (...) {
        return;  // the filter cannot run on this trace; nothing sensible to show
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
    const TraceGeometry g = trace_geometry(values, layout);
    if (!g.start) return;
    y_pos = g.start->y();

    QPainterPath path;
    path.moveTo(*g.start);
    for (const QPointF& pt : g.points) path.lineTo(pt);

    if (is_thr) {
        const QColor halo = thr_set_manually ? QColor(0, 255, 0, 100) : QColor(255, 0, 0, 100);
        p.setPen(round_pen(halo, 4));
        p.drawPath(path);
    }
    p.setPen(round_pen(QColor(0, 0, 0), 2));
    p.drawPath(path);

    if (g.label_rect)
        p.drawText(*g.label_rect, Qt::AlignRight | Qt::AlignBottom,
                   QString::fromStdString(tarnel::level_text(level) + " dB"));
}
