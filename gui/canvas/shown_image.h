#pragma once
// What the canvas's image layer draws (its `pixmap`): a piece's display as
// 0xffRRGGBB pixels, made as they are drawn. For 8- and 16-bit samples each
// shown channel is read from the piece's image through a table of levels over
// every sample value (the channel's transfer, then its place on the display
// scale), or, for a channel a live adjustment wrote, from the display buffer
// through its levels alone: the pixels rgb32_of gives for the finished display
// buffer, with no 32-bit copy of the piece held and no wait for the display
// buffer to be finished. An adjustment step then costs the tables and one frame.
// Other images (floating-point samples, setImage's) are held as 32-bit pixels.
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "gui/canvas/image_blit.h"

class Piece;

namespace tarnel::paint {

// The lines (columns or rows) of an image `size` lines across that the
// raster engine can read for device pixels first..last, the image drawn
// `step` lines a device pixel from its edge at device place `origin`: for
// each device pixel the line its centre falls in, and with `smooth` the
// neighbours the engine samples between, give or take what the engine's
// 16.16 stepping drifts from there over `reach` device pixels and the
// distance to the edge. In order, each once; a shrunk image's few.
std::vector<int> engine_lines(double origin, double step, int first, int last, int size, bool smooth, double reach);

// The image of a piece's size the engine draws where it must: kept from
// frame to frame and from one pixmap of the piece to the next, so the pages
// of what is shown are touched (faulted in) once; each frame writes the part
// shown and gives back the pages of the last part that hold none of it. One
// frame at a time holds it (`mutex`).
class EnginePixels {
public:
    explicit EnginePixels(QSize size) : size(size) {}
    ~EnginePixels();
    EnginePixels(const EnginePixels&) = delete;
    EnginePixels& operator=(const EnginePixels&) = delete;
    // The whole image with the pixels of `rows` × `cols` (in order, each
    // once) written from `from`; its pixels elsewhere are not to be read.
    // Valid until the next call.
    QImage show(const std::vector<int>& rows, const std::vector<int>& cols, const ZoomSource& from);

    const QSize size;
    std::mutex mutex;

private:
    uchar* bits_ = nullptr;
    std::size_t size_ = 0;
    QRect shown_;
};

// Draws the image `from` gives, with its top-left corner at `at`, as
// painter.drawImage draws an image of those pixels: by that very call, on
// `pixels` (an image of its size, held by the caller), whose pixels are made
// where the engine may read them. With `lines_only`, on the raster engine
// under a scale, only the lines engine_lines lists for the device pixels
// shown (checked at the first use by a probe, FastPath::image_lines); else
// every pixel under them, with two more around.
void draw_through_engine(QPainter& painter, QPointF at, const ZoomSource& from, EnginePixels& pixels,
                         bool lines_only);

class ShownImage {
public:
    ShownImage() = default;
    // `image` as it is drawn: RGB888 turned into its 32-bit form (rgb32_of).
    explicit ShownImage(const QImage& image);
    // The display of `piece` as it is now (as it will be once every step is
    // finished). ValueError for a piece too large to show.
    static ShownImage of(const std::shared_ptr<const Piece>& piece);

    int width() const { return size_.width(); }
    int height() const { return size_.height(); }
    QSize size() const { return size_; }
    bool isNull() const { return size_.isEmpty(); }
    // Changes with every pixel it shows: what the tables are made of (the
    // piece, the channels' adjustments and tops, the display buffer's live
    // writes), or the held image's cacheKey.
    std::uint64_t key() const { return key_; }

    // Every pixel, as an image (a copy as large as the piece's display: for
    // tests and other readers, never a frame).
    QImage toImage() const;
    // Drawn with its top-left corner at `at` as painter.drawImage draws an
    // image of its pixels, through draw_image_zoomed(_alone); false, drawing
    // nothing, where that would be false.
    bool draw_zoomed(QPainter& painter, QPointF at, bool alone) const;
    // The steps draw_zoomed takes, where it draws.
    std::optional<ZoomSteps> zoom_steps(QPainter& painter, QPointF at) const {
        return tarnel::paint::zoom_steps(painter, at, size_);
    }
    // The same through the engine's drawImage (draw_through_engine), which
    // reads only the pixels the painter's device and clip show, and of
    // those, shrunk, only the lines its device pixels sample where the probe
    // of that finds so: only those are made, each frame anew.
    void draw_by_engine(QPainter& painter, QPointF at) const;
    // Takes over the engine's image of `before`, a pixmap of the same size.
    void keep_engine_pixels_of(const ShownImage& before);

private:
    // Channel c of a piece: its samples in the image or the display buffer
    // (found as it is drawn), through `levels` (by sample value). A channel
    // the piece lacks reads channel 0 through levels of 0.
    struct Channel {
        bool from_display = false;
        std::int64_t at = 0;  // the channel's sample in a pixel
        std::vector<std::uint8_t> levels;
    };
    // The piece's pixels a row at a time; none for a held image.
    ZoomSource source() const;

    QSize size_;
    std::uint64_t key_ = 0;
    QImage held_;                      // the pixels, when held
    std::shared_ptr<const Piece> piece_;  // keeps the samples read
    bool wide_ = false;                // 16-bit samples, else 8-bit
    std::int64_t stride_ = 0;          // samples from one pixel to the next
    std::array<Channel, 3> channels_;
    std::shared_ptr<EnginePixels> engine_;  // for a piece's pixels
};

}  // namespace tarnel::paint
