#pragma once
// The pixels the raster engine fills when it draws a line with a solid pen
// wider than a device pixel, without antialiasing, found without the
// engine: it steps each such line as a parallelogram of its own (one call
// into its blending, under a lock of the whole process, for every line),
// which costs far more than the few pixels a short line fills.
#include <QLineF>
#include <QRect>
#include <QRgb>
#include <QTransform>
#include <vector>

namespace tarnel::paint {

// The image's 32-bit pixels (premultiplied or opaque) a line is blended into.
struct LinePixels {
    uchar* bits;
    qsizetype stride;
    QRect clip;  // device pixels: the device's rectangle and the painter's clip, one rectangle
};

// Blends the engine's colour `colour` (engine_colour) into the runs of
// device pixels that the raster engine fills, in its order, for `line`
// (painter units) drawn by drawLines under the shear-free transform `m`
// with a solid pen `width` device pixels wide (the pen's width times the
// transform's scale) and square caps or flat ones, within the clip, as the
// engine blends a solid colour. A line whose ends meet on the device is
// drawn as the engine draws a point of such a pen.
void blend_wide_line(const QLineF& line, const QTransform& m, double width, bool flat_cap, QRgb colour,
                     const LinePixels& on);
}  // namespace tarnel::paint
