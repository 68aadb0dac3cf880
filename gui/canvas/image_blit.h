#pragma once
// The canvas's image drawn zoomed without smoothing straight into a
// painter's pixels, its rows on several cores. The raster engine draws such
// an image on one thread, pixel by pixel; drawing it in parts through the
// engine (clipped to each part) would pick other image pixels at the parts'
// edges, since the engine steps from the first pixel it draws.
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tarnel::paint {

// Opaque 32-bit pixels (0xffRRGGBB) of `size`, read a row at a time:
// `fill(row, x, step, n, out)` writes out[i] = the pixel of `row` in column
// (x + i × step) >> 16 for i < n (16.16 fixed point, as the engine steps);
// `gather(row, columns, n, out)` out[i] = the pixel in column columns[i]
// (columns stepped in doubles, one call a run rather than a call a pixel).
// Both are called from several threads at once.
struct ZoomSource {
    QSize size;
    std::function<void(int row, std::uint32_t x, std::uint32_t step, int n, std::uint32_t* out)> fill;
    std::function<void(int row, const int* columns, int n, std::uint32_t* out)> gather;
};

// The pixels of an opaque 32-bit image; none for another format or resolution.
ZoomSource zoom_source_of(const QImage& image);

// How draw_image_zoomed steps through an image on a painter: the painter's
// clip on its pixels, the device pixels the image covers there (`drawn`:
// none where it covers none), and along each axis the 16.16 place of the
// first of them and the step from one to the next, as the engine steps.
struct ZoomSteps {
    QRect clip;
    QRect drawn;
    std::uint32_t first_x = 0, first_y = 0;
    std::uint32_t step_x = 0, step_y = 0;
    // Past its 16.16 range the engine fills the rectangle with the image as
    // a texture: its inverse mapping (device to image, a 65536th of a pixel
    // short) and the image's size. Each row then finds its image row from
    // its centre in doubles, and each run of kTextureRun columns from the
    // clip's left starts its stepping anew from its first centre: in 16.16
    // where the mapping allows it (`fixed_point`) and every place the run
    // reaches is an int (`fixed_runs`), else in doubles (`columns`: the
    // image column of each drawn column, where any run is so stepped); both
    // held to the image's lines.
    struct Texture {
        double m11 = 0, dx = 0, m22 = 0, dy = 0;
        QSize size;
        bool fixed_point = false;
        std::vector<bool> fixed_runs;
        std::vector<int> columns;
        bool operator==(const Texture&) const = default;
    };
    std::optional<Texture> texture;
    static constexpr int kTextureRun = 2048;
    // Device columns [from, to] whose image columns step evenly in 16.16:
    // (first + step × (x - from)) >> 16.
    struct Run {
        int from, to;
        std::uint32_t first, step;
    };
    // The run that holds device column x of `drawn`, as long as it goes,
    // where x's run is stepped in 16.16 (stepped_in_doubles_to gives none).
    Run run_at(int x) const;
    // The last device column of the run of kTextureRun that holds x where
    // that run is stepped in doubles (its image columns are then
    // `texture->columns`); none where it is stepped in 16.16.
    std::optional<int> stepped_in_doubles_to(int x) const;
    // The image row drawn at device row y; -1 where no image pixel is drawn.
    int row(int y) const;
    bool operator==(const ZoomSteps&) const = default;
};

// The steps draw_image_zoomed takes to draw an image of `size` at `at`;
// none where it would be false.
std::optional<ZoomSteps> zoom_steps(QPainter& painter, QPointF at, QSize size);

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
