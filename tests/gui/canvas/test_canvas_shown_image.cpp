// The canvas draws a piece's image through tables of levels made from its
// adjustments, while the display buffer is finished in the background. Every
// frame shows the pixels of an image made anew from the whole finished display
// buffer: at the fit and zoomed in with part of the image outside the view,
// after panning (the pixels a pan moved drawn again only where the image's
// steps changed), after a step that failed part way, after live adjustments,
// on 8-bit, 16-bit and floating-point images, at device pixel ratios 1 and 2
// (and once more with every path left to the engine).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gui/canvas.h"
#include "gui/canvas/canvas_layers.h"
#include "gui/canvas/engine_reproduced.h"
#include "gui/canvas/rgb32_image.h"
#include "gui/canvas/shown_image.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "tests/support/run_seed.h"
#include "tests/support/test_application.h"
#include "utils/parallel_rows.h"

namespace {

using tarnel::DType;
using tarnel::ImageArray;
using tarnel::paint::ShownImage;

// Random samples; 16-bit ones below 3000, so their top is no power of two.
template <typename T>
ImageArray noisy(std::int64_t rows, std::int64_t cols, std::int64_t channels, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<T> values(static_cast<std::size_t>(rows * cols * channels));
    for (auto& v : values) {
        if constexpr (std::is_same_v<T, std::uint8_t>) v = static_cast<T>(random() & 255);
        else if constexpr (std::is_same_v<T, std::uint16_t>) v = static_cast<T>(random() % 3000);
        else v = static_cast<T>((random() % 10000) / 97.0);
    }
    return ImageArray::from_values(rows, cols, channels, std::move(values));
}

ImageArray noisy_of(DType dtype, std::int64_t rows, std::int64_t cols, std::int64_t channels) {
    switch (dtype) {
        case DType::uint8: return noisy<std::uint8_t>(rows, cols, channels, 5);
        case DType::uint16: return noisy<std::uint16_t>(rows, cols, channels, 6);
        default: return noisy<float>(rows, cols, channels, 7);
    }
}

std::shared_ptr<ChannelAdjustment> record(std::int64_t channel, std::int64_t brightness, std::int64_t contrast) {
    auto r = ChannelAdjustment::piece_default(channel);
    r->brightness = tarnel::Number(brightness);
    r->contrast = tarnel::Number(contrast);
    return r;
}

// The frame rendered into an image of the given device pixel ratio.
QImage frame(PieceViewerWidget& c, double ratio) {
    QImage image(c.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(qRgb(30, 40, 50));
    c.render(&image);
    return image;
}

struct Case {
    const char* name;
    DType dtype;
    std::int64_t channels;
    double ratio;
    bool zoomed;  // else at the fit
};

}  // namespace

TEST(CanvasShownImage, AdjustmentStepsShowWhatAWholeRebuildShows) {
    tarnel::testing::application<QApplication>();
    // Split over threads as a large image is, each run of rows written where its thread recomputed it.
    const tarnel::ForceRowParts force(3);
    const Case cases[] = {
        {"uint8 at the fit", DType::uint8, 3, 1.0, false},
        {"uint8 zoomed in", DType::uint8, 3, 1.0, true},
        {"uint8 zoomed in, ratio 2", DType::uint8, 3, 2.0, true},
        {"uint8 at the fit, ratio 2", DType::uint8, 3, 2.0, false},
        {"uint16 zoomed in", DType::uint16, 3, 1.0, true},
        {"uint16 zoomed in, ratio 2", DType::uint16, 3, 2.0, true},
        {"uint16 at the fit", DType::uint16, 3, 1.0, false},
        {"uint16 of two channels zoomed in", DType::uint16, 2, 1.0, true},
        {"float32 zoomed in", DType::float32, 3, 1.0, true},
        {"uint8 grey zoomed in", DType::uint8, 1, 1.0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto cochlea = std::make_shared<Cochlea>(0, nullptr);
        const ImageArray pixels = noisy_of(k.dtype, 300, 410, k.channels);
        auto stepped_piece = std::make_shared<Piece>(pixels, "a.tif", 0, cochlea);
        auto rebuilt_piece = std::make_shared<Piece>(pixels, "b.tif", 1, cochlea);
        PieceViewerWidget stepped, rebuilt;
        for (PieceViewerWidget* c : {&stepped, &rebuilt}) c->resize(160, 120);
        stepped.setActivePiece(stepped_piece);
        if (k.zoomed) {
            // Three screen pixels per image pixel, the image's middle in view.
            stepped.zoomBy(3.0 / stepped.scale);
            stepped._pixmap_offset = QPointF(80 / 3.0 - 200.5, 60 / 3.0 - 150.25);
        }
        frame(stepped, k.ratio);
        // Steps of one channel after another, the first again.
        for (const auto& r : {record(0, 40, 30), record(1, -25, 0), record(0, 70, -40)}) {
            if (r->channel >= k.channels) continue;
            stepped.adjustImage(r);
            rebuilt_piece->apply_adjustment(record(r->channel, r->brightness.as_integer(), r->contrast.as_integer()));
        }
        // Built anew from the whole display buffer, in the same view.
        rebuilt.setActivePiece(rebuilt_piece);
        rebuilt.scale = stepped.scale;
        rebuilt._pixmap_offset = stepped._pixmap_offset;
        EXPECT_EQ(frame(stepped, k.ratio), frame(rebuilt, k.ratio));

        // Panned; the display buffer its readers finish is the one made at once.
        for (PieceViewerWidget* c : {&stepped, &rebuilt}) c->_pixmap_offset += QPointF(37.25, -51.5);
        EXPECT_EQ(frame(stepped, k.ratio), frame(rebuilt, k.ratio));
        EXPECT_EQ(stepped.pixmap->toImage(), rebuilt.pixmap->toImage());
        EXPECT_TRUE(stepped_piece->display_image_buffer() == rebuilt_piece->display_image_buffer());

        // Adjusted, panned without a frame and adjusted in another channel:
        // the part then in view still lagged behind in the first one.
        const auto both = [&](const ChannelAdjustmentPtr& r) {
            if (r->channel >= k.channels) return;
            stepped.adjustImage(r);
            rebuilt_piece->apply_adjustment(record(r->channel, r->brightness.as_integer(), r->contrast.as_integer()));
        };
        both(record(0, -15, 25));
        stepped._pixmap_offset += QPointF(-45.5, 30.25);
        both(record(1, 35, -10));
        const QPointF offset = stepped._pixmap_offset;
        rebuilt.setActivePiece(rebuilt_piece);
        rebuilt.scale = stepped.scale;
        rebuilt._pixmap_offset = offset;
        EXPECT_EQ(frame(stepped, k.ratio), frame(rebuilt, k.ratio));

        // Panned again after a step, then a list whose last record fails:
        // the records before it stay applied, and the part then in view,
        // which lagged in the first channel, is still brought up to date.
        if (k.channels >= 2) {
            both(record(0, 25, 10));
            stepped._pixmap_offset += QPointF(120.5, 0.0);
            auto bad = record(1, 5, 5);
            bad->channel = 7;
            const ChannelAdjustmentList failing{record(1, -30, 15), bad};
            EXPECT_THROW(stepped.adjustImage(failing), tarnel::IndexError);
            EXPECT_THROW(rebuilt_piece->apply_adjustment(failing), tarnel::IndexError);
            rebuilt.setActivePiece(rebuilt_piece);
            rebuilt.scale = stepped.scale;
            rebuilt._pixmap_offset = stepped._pixmap_offset;
            EXPECT_EQ(frame(stepped, k.ratio), frame(rebuilt, k.ratio));
        }
    }
}

TEST(CanvasShownImage, APixmapMadeFromTheDisplayBufferHasThePixelsOfTheRgbImage) {
    tarnel::testing::application<QApplication>();
    const tarnel::ForceRowParts force(3);
    const struct {
        const char* name;
        DType dtype;
        std::int64_t channels;
    } cases[] = {{"uint8", DType::uint8, 3},     {"uint8 of four channels", DType::uint8, 4},
                 {"uint8 grey", DType::uint8, 1}, {"uint16 of two channels", DType::uint16, 2},
                 {"float32", DType::float32, 3}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto piece = std::make_shared<Piece>(noisy_of(k.dtype, 37, 53, k.channels), "a.tif", 0, nullptr);
        std::array<double, 3> tops{1.0, 1.0, 1.0};
        for (std::int64_t c = 0; c < std::min<std::int64_t>(3, k.channels); ++c)
            tops[static_cast<std::size_t>(c)] = piece->_display_top(c);
        EXPECT_EQ(tarnel::rgb32_of(piece->display_image_buffer(), tops),
                  tarnel::rgb32_of(piece->get_image_buffer_as_qimage()));
        // The canvas shows it so, and keeps no packed copy beside it.
        PieceViewerWidget c;
        c.setActivePiece(piece);
        EXPECT_EQ(c.pixmap->toImage(), tarnel::rgb32_of(piece->get_image_buffer_as_qimage()));
        EXPECT_FALSE(c.image);
    }
}

TEST(CanvasShownImage, PixelsTakenOrPutInPlaceStayTheirOwn) {
    tarnel::testing::application<QApplication>();
    auto cochlea = std::make_shared<Cochlea>(0, nullptr);
    const ImageArray pixels = noisy<std::uint8_t>(40, 50, 3, 9);
    auto piece = std::make_shared<Piece>(pixels, "a.tif", 0, cochlea);
    PieceViewerWidget c;
    c.resize(100, 80);
    c.setActivePiece(piece);

    // An image taken from the pixmap keeps its pixels through a step.
    const QImage taken = c.pixmap->toImage();
    const QImage before = taken.copy();
    c.adjustImage(record(1, 60, 0));
    EXPECT_EQ(taken, before);
    EXPECT_NE(c.pixmap->toImage(), before);

    // A pixmap put in place by someone else is made anew from the piece.
    QImage black(50, 40, QImage::Format_RGB32);
    black.fill(Qt::black);
    c.pixmap = ShownImage(black);
    c.adjustImage(record(2, -30, 10));
    EXPECT_EQ(c.pixmap->toImage(), tarnel::rgb32_of(piece->get_image_buffer_as_qimage()));
}

TEST(CanvasShownImage, LiveAdjustmentsShowWhatTheDisplayBufferHolds) {
    tarnel::testing::application<QApplication>();
    const tarnel::ForceRowParts force(3);
    // Live steps write the display buffer inside the square alone; putting
    // the square's pixels back, leaving live mode and later steps of one
    // channel each change what a channel is read from.
    for (const DType dtype : {DType::uint8, DType::uint16}) {
        SCOPED_TRACE(dtype == DType::uint8 ? "uint8" : "uint16");
        auto piece = std::make_shared<Piece>(noisy_of(dtype, 120, 150, 3), "a.tif", 0, nullptr);
        PieceViewerWidget c;
        c.resize(160, 120);
        c.setActivePiece(piece);
        const auto shows_the_display = [&](const char* after) {
            SCOPED_TRACE(after);
            const QImage whole = tarnel::rgb32_of(piece->get_image_buffer_as_qimage());
            EXPECT_EQ(c.pixmap->toImage(), whole);
            PieceViewerWidget fresh;
            fresh.resize(c.size());
            fresh.active_piece = piece;
            fresh.pixmap = ShownImage(whole);
            fresh.scale = c.scale;
            fresh._pixmap_offset = c._pixmap_offset;
            EXPECT_EQ(frame(c, 1.0), frame(fresh, 1.0));
        };
        c.adjustImage(record(1, 30, 20));
        piece->enable_live_mode({20, 30, 90, 100});
        c.adjustImage(record(0, -40, 35));
        c.adjustImage(record(1, 50, 0));
        shows_the_display("live steps");
        c.resetPixmapFromActivePiece();
        shows_the_display("the square's pixels put back");
        c.adjustImage(record(2, 45, -20));
        piece->disable_live_mode();
        c.resetPixmapFromActivePiece();
        shows_the_display("live mode left, its steps kept");
        c.adjustImage(record(2, -10, 10));
        shows_the_display("a step after live mode");
    }
}

TEST(CanvasShownImage, TheEngineReadsOnlyLinesListedForItsDevicePixels) {
    // The engine's stepping from whichever device pixel it starts at (the
    // first its clip leaves): its 16.16 place found from the step cut to
    // 16.16, or from the whole step; every line it reads is listed, and a
    // shrunk image lists about one line a device pixel, not all it holds.
    const struct {
        const char* name;
        double origin, step;
        int first, last, size;
    } cases[] = {
        {"shrunk, the image's edge inside the device", 0.3, 10.7, 0, 150, 2000},
        {"shrunk, the image's edge far outside", -1234.6, 6.5537, 0, 400, 5000},
        {"a large piece at the fit", 0.0, 16384 / 1250.0, -1, 1250, 16384},
        {"unzoomed, half a device pixel off", 12.5, 1.0, 0, 50, 40},
        {"zoomed in", 3.25, 0.8, 0, 100, 60},
    };
    for (const auto& k : cases) {
        for (const bool smooth : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (smooth ? ", smooth" : ""));
            const double reach = k.last - k.first + 1;
            const std::vector<int> lines =
                tarnel::paint::engine_lines(k.origin, k.step, k.first, k.last, k.size, smooth, reach);
            ASSERT_TRUE(std::is_sorted(lines.begin(), lines.end()));
            ASSERT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end());
            const auto listed = [&](std::int64_t line) {
                const auto at = static_cast<int>(std::clamp<std::int64_t>(line, 0, k.size - 1));
                return std::binary_search(lines.begin(), lines.end(), at);
            };
            const auto ix = static_cast<std::int64_t>(65536 * k.step);
            for (const int start : {k.first, k.first + 1, (k.first + k.last) / 2}) {
                const double from_edge = start + 0.5 - k.origin;
                for (const std::int64_t base : {static_cast<std::int64_t>(std::ceil(from_edge * double(ix))) - 1,
                                                static_cast<std::int64_t>(std::ceil(from_edge * k.step * 65536)) - 1}) {
                    for (int x = start; x <= k.last; ++x) {
                        const std::int64_t fx = base + (x - start) * ix;
                        if (smooth) {
                            const std::int64_t x1 = (fx - 0x8000) >> 16;
                            EXPECT_TRUE(listed(x1) && listed(x1 + 1)) << "device pixel " << x << " from " << start;
                        } else if (fx >= 0 && (fx >> 16) < k.size) {
                            EXPECT_TRUE(listed(fx >> 16)) << "device pixel " << x << " from " << start;
                        }
                    }
                }
            }
            if (k.step >= 4.0) {
                EXPECT_LE(lines.size(), (smooth ? 3 : 2) * static_cast<std::size_t>(reach));
            }
        }
    }
}

TEST(CanvasShownImage, DrawnByTheEngineItShowsThePixelsOfTheWholeImageAtAnyRatioAndClip) {
    tarnel::testing::application<QApplication>();
    const tarnel::ForceRowParts force(3);
    auto piece = std::make_shared<Piece>(noisy_of(DType::uint8, 600, 810, 3), "a.tif", 0, nullptr);
    struct Place {
        const char* name;
        double scale;
        QPointF at;
        QRectF clip;  // none where empty
        bool smooth;
    };
    // Each drawn on a device of its own at the ratio, beside drawImage of every pixel.
    const auto same_as_whole = [](const ShownImage& shown, const Place& p, double ratio) {
        const auto draw = [&](const std::function<void(QPainter&)>& image) {
            QImage device(QSize(220, 160) * ratio, QImage::Format_ARGB32_Premultiplied);
            device.setDevicePixelRatio(ratio);
            device.fill(qRgb(30, 40, 50));
            QPainter painter(&device);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, p.smooth);
            painter.scale(p.scale, p.scale);
            if (!p.clip.isEmpty()) painter.setClipRect(p.clip);
            image(painter);
            painter.end();
            return device;
        };
        const QImage whole = shown.toImage();
        EXPECT_EQ(draw([&](QPainter& painter) { shown.draw_by_engine(painter, p.at); }),
                  draw([&](QPainter& painter) { painter.drawImage(p.at, whole); }));
    };
    const Place places[] = {
        {"shrunk, a clip of parts of device pixels", 0.25, {3.3, 1.7}, {41.3, 30.45, 601.8, 480.7}, false},
        {"shrunk, the image beyond the device", 0.19, {-40.6, -25.25}, {}, false},
        {"shrunk and smoothed", 0.31, {1.35, 2.6}, {10.5, 5.25, 500.4, 400.3}, true},
        {"zoomed in, clipped", 3.0, {-100.5, -80.25}, {5.2, 3.7, 60.1, 40.45}, false},
        {"unzoomed, half a pixel off", 1.0, {-300.5, -200.5}, {}, false},
    };
    for (const double ratio : {1.25, 1.5, 1.75, 2.0}) {
        for (const Place& p : places) {
            SCOPED_TRACE(std::string(p.name) + " at ratio " + std::to_string(ratio));
            same_as_whole(ShownImage::of(piece), p, ratio);
        }
    }
    // One image of the engine's, kept from frame to frame and from one
    // pixmap to the next: no frame reads what an earlier one left.
    ShownImage before = ShownImage::of(piece);
    for (const Place& p : places) {
        SCOPED_TRACE(std::string("kept, then ") + p.name);
        same_as_whole(before, p, 1.5);
        piece->apply_adjustment(record(static_cast<std::int64_t>(&p - places) % 3, 20, 15));
        ShownImage after = ShownImage::of(piece);
        after.keep_engine_pixels_of(before);
        same_as_whole(after, p, 1.5);
        same_as_whole(after, places[0], 1.75);
        before = after;
    }
}

// Where a kept image layer moved by pans of whole device pixels is drawn
// (`pan`, `clip` and `device` placing the painter as a kept layer's is).
struct PanScene {
    const ShownImage* shown;
    double ratio, scale;
    QPointF at, pan;
    std::optional<QRect> clip;
    QSize logical;
    int axis_move, far_move;  // the largest moves along an axis and across, device pixels
};

// Moves `scene`'s image layer ten times at random, each time checking it
// against the image drawn whole at the new place (drawn by the engine
// where the image is not stepped straight into the pixels, as the canvas
// does); the number of moves that kept pixels, drawing only some again.
int moves_kept_as_drawn_whole(PanScene scene, std::mt19937& random, const std::string& said) {
    const auto unit = [&] { return std::uniform_real_distribution<double>(0.0, 1.0)(random); };
    const auto whole = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    const ShownImage& shown = *scene.shown;
    const QPointF at = scene.at;
    const tarnel::paint::LayerDevice device{scene.logical, scene.ratio, QPoint(96, 96),
                                            (QSizeF(scene.logical) * scene.ratio).toSize(), QPointF(0, 0)};
    // Draws on `pixels` at the pan, as a kept layer's painter is set.
    const auto draw = [&](QImage& pixels, const std::function<void(QPainter&)>& how) {
        QPainter painter(&pixels);
        if (scene.clip) painter.setClipRect(*scene.clip);
        const QPointF origin = tarnel::paint::layer_origin(scene.pan, device).painter;
        painter.setWorldTransform(QTransform(scene.scale, 0, 0, scene.scale, origin.x(), origin.y()));
        how(painter);
    };
    // The image drawn whole, alone in the clip; its steps where it was stepped.
    const auto draw_whole = [&](QPainter& p) -> std::optional<tarnel::paint::ZoomSteps> {
        if (shown.draw_zoomed(p, at, true)) return shown.zoom_steps(p, at);
        p.save();
        p.resetTransform();
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillRect(QRect(QPoint(), scene.logical), Qt::transparent);
        p.restore();
        shown.draw_by_engine(p, at);
        return std::nullopt;
    };
    const auto garbage = [&] {
        QImage pixels(device.pixels, QImage::Format_ARGB32_Premultiplied);
        pixels.setDevicePixelRatio(scene.ratio);
        pixels.fill(qRgba(whole(0, 255), whole(0, 255), whole(0, 255), 255));
        return pixels;
    };
    QImage kept = garbage();
    std::optional<tarnel::paint::ZoomSteps> steps;
    draw(kept, [&](QPainter& p) { steps = draw_whole(p); });
    const QRect compared = scene.clip ? QRect(scene.clip->topLeft() * scene.ratio, scene.clip->size() * scene.ratio) &
                                            kept.rect()
                                      : kept.rect();
    int moved_apart = 0;
    for (int move = 0; move < 10; ++move) {
        const double kind = unit();
        const int axis = scene.axis_move, far = scene.far_move;
        const QPoint by = kind < 0.4   ? QPoint(whole(-axis, axis), 0)
                          : kind < 0.7 ? QPoint(0, whole(-axis, axis))
                          : kind < 0.9 ? QPoint(whole(-9, 9), whole(-9, 9))
                                       : QPoint(whole(-far, far), whole(-far * 3 / 4, far * 3 / 4));
        scene.pan += QPointF(by);
        tarnel::paint::move_pixels(kept, by);
        const std::string where = said + ", move " + std::to_string(move) + " by " + std::to_string(by.x()) + "," +
                                  std::to_string(by.y());
        QImage fresh = garbage();
        std::optional<tarnel::paint::ZoomSteps> now;
        draw(fresh, [&](QPainter& p) { now = draw_whole(p); });
        if (steps && now) {
            // Every moved pixel the changed lines leave out is already the drawing's.
            QRegion unchanged(compared);
            for (const QRect& r : tarnel::paint::zoom_lines_changed(*steps, *now, by)) unchanged -= r;
            for (const QRect& r : unchanged)
                EXPECT_EQ(kept.copy(r), fresh.copy(r)) << where << ": kept lines";
        }
        bool apart = false;
        draw(kept, [&](QPainter& p) {
            apart = steps && shown.draw_zoomed_moved(p, at, *steps, by);
            steps = apart ? shown.zoom_steps(p, at) : draw_whole(p);
        });
        EXPECT_EQ(steps.has_value(), now.has_value()) << where;
        moved_apart += apart;
        EXPECT_EQ(kept.copy(compared), fresh.copy(compared)) << where;
        if (::testing::Test::HasFailure()) break;
    }
    return moved_apart;
}

std::string said_of(int sequence, const PanScene& scene, bool held) {
    std::ostringstream said;
    said << "sequence " << sequence << (held ? " (held)" : "") << ", ratio " << scene.ratio << ", scale "
         << scene.scale << ", at " << scene.at.x() << "," << scene.at.y() << ", pan " << scene.pan.x() << ","
         << scene.pan.y();
    if (scene.clip)
        said << ", clip " << scene.clip->x() << "," << scene.clip->y() << " " << scene.clip->width() << "x"
             << scene.clip->height();
    return said.str();
}

// A kept image layer moved by a pan of whole device pixels holds, within the
// clip, what the image drawn whole at the new place holds outside the lines
// whose steps changed, and everywhere once drawn again on those lines: random sequences of moves at
// random zooms, places and clips, on screens of ratios 1 to 2, from a
// piece's samples and from held pixels; among them an image zoomed in past
// the engine's fixed point (more than 32,767 device pixels across), which
// the engine fills as a texture. The seed is new every run
// (TARNEL_CANVAS_SEED=s runs s again).
TEST(CanvasShownImage, PixelsMovedByAPanAndDrawnAgainWhereTheStepsChangedAreTheImageDrawnWhole) {
    tarnel::testing::application<QApplication>();
    tarnel::paint::probe_engine();
    const unsigned seed = tarnel::testing::seed_of_run("TARNEL_CANVAS_SEED");
    SCOPED_TRACE("seed " + std::to_string(seed) + " (TARNEL_CANVAS_SEED)");
    std::mt19937 random(seed);
    const auto unit = [&] { return std::uniform_real_distribution<double>(0.0, 1.0)(random); };
    const auto whole = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    const auto ratio_of = [&] { return std::array{1.0, 1.25, 1.5, 2.0}[static_cast<std::size_t>(whole(0, 3))]; };
    // A clip of the widget's pixels on whole device pixels (a multiple
    // of four at every ratio here), or none (the device's edges).
    const auto clip_of = [&] {
        return unit() < 0.5 ? std::optional<QRect>()
                            : QRect(4 * whole(0, 15), 4 * whole(0, 10), 4 * whole(5, 45), 4 * whole(5, 32));
    };
    const auto fraction = [&] { return whole(0, 1023) / 1024.0; };
    auto piece = std::make_shared<Piece>(noisy_of(DType::uint8, 300, 410, 3), "a.tif", 0, nullptr);
    const ShownImage from_samples = ShownImage::of(piece), held(from_samples.toImage());
    int moved_apart = 0;
    for (int sequence = 0; sequence < 24; ++sequence) {
        const ShownImage& shown = sequence % 3 == 2 ? held : from_samples;
        PanScene scene{&shown, ratio_of(), std::exp(std::log(0.05) + unit() * std::log(4.0 / 0.05)),
                       QPointF(whole(-3, 3) * 0.5, whole(-3, 3) * 0.25), QPointF(), clip_of(), QSize(180, 130), 60, 400};
        scene.pan = QPointF(whole(-200, 200) + fraction(), whole(-200, 200) + fraction());
        moved_apart += moves_kept_as_drawn_whole(scene, random, said_of(sequence, scene, &shown == &held));
        if (HasFailure()) return;
    }
    // Zoomed in about four times on a long image, its ends far beyond the
    // widget, which moves reach now and then; half the sequences 10,000
    // image pixels in or more, where the engine steps in floating point.
    auto long_piece = std::make_shared<Piece>(noisy_of(DType::uint8, 120, 10400, 3), "b.tif", 1, nullptr);
    const ShownImage long_shown = ShownImage::of(long_piece);
    int moved_past_fixed_point = 0;
    for (int sequence = 0; sequence < 12; ++sequence) {
        PanScene scene{&long_shown,        ratio_of(), 4.0 + whole(0, 8) / 16.0,
                       QPointF(whole(-3, 3) * 0.5, 0.25 * whole(0, 3)), QPointF(), clip_of(), QSize(180, 100), 60, 200};
        const int column = sequence % 2 ? whole(10000, 10150) : whole(100, 9800);
        scene.pan = QPointF(-scene.scale * column + fraction(), -whole(0, 80) * scene.scale + fraction());
        moved_past_fixed_point +=
            moves_kept_as_drawn_whole(scene, random, "past the fixed point, " + said_of(sequence, scene, false));
        if (HasFailure()) return;
    }
    // The same along the long image's edges, each in view or moved into or
    // out of it: the texture fill covers only part of the clip there.
    int moved_at_edges = 0;
    for (int sequence = 0; sequence < 12; ++sequence) {
        PanScene scene{&long_shown,        ratio_of(), 4.0 + whole(0, 8) / 16.0,
                       QPointF(whole(-3, 3) * 0.5, 0.25 * whole(0, 3)), QPointF(), clip_of(), QSize(180, 100), 60, 200};
        const int column = sequence % 2 ? whole(-40, 10) : 10400 - whole(0, 50);
        const int row = sequence % 3 == 0 ? whole(-20, 10) : sequence % 3 == 1 ? 120 - whole(0, 30) : whole(20, 80);
        scene.pan = QPointF(-scene.scale * column + fraction(), -scene.scale * row + fraction());
        moved_at_edges += moves_kept_as_drawn_whole(scene, random, "at the edges, " + said_of(sequence, scene, false));
        if (HasFailure()) return;
    }
    if (!tarnel::paint::engine_reproduced(tarnel::paint::FastPath::image_stepping))
        GTEST_SKIP() << "the image is not stepped straight into the pixels here";
    EXPECT_GT(moved_apart, 0);
    if (tarnel::paint::engine_reproduced(tarnel::paint::FastPath::image_texture)) {
        EXPECT_GT(moved_past_fixed_point, 0);
        EXPECT_GT(moved_at_edges, 0);
    }
}
