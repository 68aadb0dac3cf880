#pragma once
// Where a waveform's trace and level label land on the painter's device: the
// pure part of ABRWaveform::draw, kept apart so it can be checked by numbers.
#include <QPointF>
#include <QRectF>
#include <optional>
#include <vector>

struct TraceLayout {
    double width = 0.0;   // device size, pixels
    double height = 0.0;
    double x = 0.0;       // origin given to draw
    double y = 0.0;       // baseline of the row
    double offset = 0.0;
    double x_scale = 1.0;
    double y_scale = 0.3;
    std::size_t n_waveforms = 0;  // of the parent experiment
};

struct TraceGeometry {
    std::optional<QPointF> start;      // first point of the path (sample 0 when drawable)
    std::vector<QPointF> points;       // samples left of 98 % of the width, in order
    std::optional<QRectF> label_rect;  // needs at least two kept samples
};

// values are the normalised samples (one per raw sample). Sample i sits at
// t_i, n points spread evenly over [0, width]; X(t) = t x_scale + x + pad with
// pad = 5 % of the width; Y(v) = v y_scale height / n_waveforms + y + offset.
// Points whose position is not finite are left out; with no waveforms in the
// parent nothing is placed.
TraceGeometry trace_geometry(const std::vector<double>& values, const TraceLayout& layout);
