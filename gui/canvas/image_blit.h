#pragma once
// The canvas's image drawn zoomed without smoothing straight into a
// painter's pixels, its rows on several cores. The raster engine draws such
// an image on one thread, pixel by pixel; drawing it in parts through the
// engine (clipped to each part) would pick other image pixels at the parts'
// edges, since the engine steps from the first pixel it draws.
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QSize>
#include <cstdint>
#include <functional>

namespace tarnel::paint {

// Opaque 32-bit pixels (0xffRRGGBB) of `size`, read a row at a time:
// `fill(row, x, step, n, out)` writes out[i] = the pixel of `row` in column
// (x + i × step) >> 16 for i < n (16.16 fixed point, as the engine steps).
// It is called from several threads at once.
struct ZoomSource {
    QSize size;
    std::function<void(int row, std::uint32_t x, std::uint32_t step, int n, std::uint32_t* out)> fill;
};

// Draws the opaque 32-bit `image` with its top-left corner at `at` (painter
// units) as painter.drawImage(at, image) draws it, pixel for pixel: for each
// device pixel, the image pixel its centre falls in, as the engine steps to
// it in 16.16 fixed point from the first pixel drawn. Each part of the rows
// starts where the engine's stepping has arrived. False, drawing nothing,
// where the engine would draw otherwise: a painter without a pixel target,
// smoothing, no zoom or a mirrored one, an image of another format or
// resolution, or places beyond the engine's fixed point.
bool draw_image_zoomed(QPainter& painter, QPointF at, const QImage& image);

// The same, every other pixel of the painter's clip made transparent in the
// same pass: a layer holding the image alone need not be cleared before it.
// False, changing nothing, where draw_image_zoomed would be false.
bool draw_image_zoomed_alone(QPainter& painter, QPointF at, const QImage& image);

// Both, from pixels given a row at a time: what drawImage would draw of an
// image holding them.
bool draw_image_zoomed(QPainter& painter, QPointF at, const ZoomSource& source);
bool draw_image_zoomed_alone(QPainter& painter, QPointF at, const ZoomSource& source);

}  // namespace tarnel::paint
