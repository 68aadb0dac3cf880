// The canvas draws a piece's image through tables of levels made from its
// adjustments, while the display buffer is finished in the background. Every
// frame shows the pixels of an image made anew from the whole finished display
// buffer: at the fit and zoomed in with part of the image outside the view,
// after panning, after a step that failed part way, after live adjustments,
// on 8-bit, 16-bit and floating-point images, at device pixel ratios 1 and 2
// (and once more with every path left to the engine).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gui/canvas.h"
#include "gui/canvas/engine_reproduced.h"
#include "gui/canvas/image_blit.h"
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

// The lines the engine's fallback makes, in random placements: zoomed out
// and in, at ratios 1 to 3, under clips of parts of device pixels or none,
// smoothed or not, the image partly beyond the device. Drawn from an image
// whose other lines are black, each must show what drawImage of every pixel
// shows.
TEST(CanvasShownImage, TheListedLinesAreTheOnesTheEngineReadsInRandomPlacements) {
    tarnel::testing::application<QApplication>();
    const unsigned seed = tarnel::testing::seed_of_run("TARNEL_LINES_SEED");
    SCOPED_TRACE("TARNEL_LINES_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    QImage image(640, 410, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y * 3) & 255, (x ^ (y * 5)) & 255, 40 + (x * y) % 200));
    const QSize logical(90, 70);
    int differing = 0;
    for (int round = 0; round < 240 && differing < 3; ++round) {
        const double ratio = std::array{1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0}[round % 7];
        // Mostly zoomed out (where the lines are few), now and then in.
        const double scale = round % 5 == 4 ? 1.0 + 6.0 * unit(random) : 0.03 + 0.9 * unit(random);
        const QPointF at(-unit(random) * image.width() * 0.5, -unit(random) * image.height() * 0.5);
        const bool clipped = round % 3 != 0, smooth = round % 4 == 1;
        const QRectF clip(unit(random) * 20, unit(random) * 15, 30 + unit(random) * 55, 20 + unit(random) * 45);
        const auto draw = [&](bool listed) {
            QImage device(logical * ratio, QImage::Format_ARGB32_Premultiplied);
            device.setDevicePixelRatio(ratio);
            device.fill(qRgb(30, 40, 50));
            QPainter painter(&device);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
            if (clipped) painter.setClipRect(clip);
            painter.scale(scale, scale);
            if (listed) {
                tarnel::paint::EnginePixels pixels(image.size());
                tarnel::paint::draw_through_engine(painter, at, tarnel::paint::zoom_source_of(image), pixels, true);
            } else {
                painter.drawImage(at, image);
            }
            painter.end();
            return device;
        };
        if (draw(true) != draw(false)) {
            ++differing;
            ADD_FAILURE() << "round " << round << ": ratio " << ratio << ", scale " << scale << ", at " << at.x()
                          << ", " << at.y() << (clipped ? ", clipped" : "") << (smooth ? ", smooth" : "");
        }
    }
}

namespace {

// A piece wider than the engine's fixed point, zoomed out with its corner
// far in (as at the fit of a large piece), is filled as the engine's texture
// stepped in doubles: each device column reads an image column of its own. Drawn from the
// piece's samples through its tables of levels, at ratios 1 to 2, 8- and
// 16-bit, with the image's edge in view and not, it shows what drawImage of
// the whole image shows.
TEST(CanvasShownImage, FarZoomedOutPastTheFixedPointItShowsThePixelsOfTheWholeImage) {
    tarnel::testing::application<QApplication>();
    tarnel::paint::probe_engine();
    if (!tarnel::paint::engine_reproduced(tarnel::paint::FastPath::image_texture))
        GTEST_SKIP() << "the engine draws images zoomed past its fixed point here";
    for (const DType dtype : {DType::uint8, DType::uint16}) {
        auto piece = std::make_shared<Piece>(noisy_of(dtype, 120, 33000, 3), "a.tif", 0, nullptr);
        piece->apply_adjustment(record(1, 20, 15));
        const ShownImage shown = ShownImage::of(piece);
        const QImage whole = shown.toImage();
        for (const double ratio : {1.0, 1.5, 2.0}) {
            for (const auto& [scale, at] : {std::pair{0.45, QPointF(-12000.3, -3.2)}, std::pair{0.19, QPointF(-32000.7, -1.4)}}) {
                SCOPED_TRACE(testing::Message() << "ratio " << ratio << ", scale " << scale << ", at " << at.x() << ", "
                                                << at.y());
                const auto draw = [&](const std::function<bool(QPainter&)>& image) {
                    QImage device(QSize(400, 40) * ratio, QImage::Format_ARGB32_Premultiplied);
                    device.setDevicePixelRatio(ratio);
                    device.fill(qRgb(30, 40, 50));
                    QPainter painter(&device);
                    painter.setClipRect(QRect(2, 2, 390, 36));
                    painter.scale(scale, scale);
                    EXPECT_TRUE(image(painter));
                    painter.end();
                    return device;
                };
                {
                    QImage probe(QSize(400, 40) * ratio, QImage::Format_ARGB32_Premultiplied);
                    probe.setDevicePixelRatio(ratio);
                    QPainter painter(&probe);
                    painter.scale(scale, scale);
                    const std::optional<tarnel::paint::ZoomSteps> steps = shown.zoom_steps(painter, at);
                    ASSERT_TRUE(steps && steps->texture);
                    EXPECT_TRUE(steps->stepped_in_doubles_to(steps->drawn.left()));
                }
                EXPECT_EQ(draw([&](QPainter& painter) { return shown.draw_zoomed(painter, at, false); }),
                          draw([&](QPainter& painter) {
                              painter.drawImage(at, whole);
                              return true;
                          }));
            }
        }
    }
}

}  // namespace
