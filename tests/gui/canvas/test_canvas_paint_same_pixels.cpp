// The canvas's faster drawing paths leave every pixel as the plain painter
// calls they replace would: each case draws a frame with the canvas's layer
// and with a reference layer made of those plain calls, and compares the
// two grabs pixel for pixel. A test of one path's own function runs where
// this process takes the path (everywhere but where every path is left to
// the engine, which then draws both).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "gui/canvas/canvas_label_cache.h"
#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/engine_reproduced.h"
#include "gui/canvas/image_blit.h"
#include "gui/canvas/label_glyphs.h"
#include "gui/canvas/outline_runs.h"
#include "tests/gui/canvas/paint_fixtures.h"
#include "tests/support/run_seed.h"

using namespace canvas_test;
using tarnel::paint::FastPath;
using tarnel::paint::pen;
using tarnel::paint::screen_px;

namespace {

// Whether this process takes the canvas's own path, once it is probed (the
// probes of the glyph path need the application's fonts).
bool takes(FastPath path) {
    tarnel::testing::application<QApplication>();
    tarnel::paint::probe_engine();
    return tarnel::paint::engine_reproduced(path);
}

// The diagnostic labels as one drawText call each.
class ReferenceLabels : public PieceViewerWidget {
public:
    // The plain calls as one painter makes them: in one band.
    ReferenceLabels() { _most_bands = 1; }

protected:
    void _paint_cell_diagnostic() override {
        const QPen ohc_pen = pen(ohc_color, screen_px(4.0, scale));
        const QPen ihc_pen = pen(ihc_color, screen_px(4.0, scale));
        painter->setFont(tarnel::paint::screen_font(scale));
        for (const Cell* cell : tarnel::paint::cells_of(active_piece->children)) {
            if (!cell->is_visible(getCurrentWindowCoords())) continue;
            const auto [cx, cy] = cell->get_cell_center();
            const QPointF at = QPointF(cx, cy) + _pixmap_offset;
            painter->setPen(cell->type == "OHC" ? ohc_pen : ihc_pen);
            painter->drawPoint(at);
            painter->drawText(tarnel::paint::diagnostic_label_rect(at, QPointF(cx, cy) + _pixmap_offset),
                              QString::fromStdString(tarnel::paint::diagnostic_label_text(*cell)));
        }
    }
};

// The cell boxes and the evaluation tiles as plain drawRects calls, one per
// run of a pen, as they were drawn before their outlines were filled.
class ReferenceOutlines : public PieceViewerWidget {
public:
    // The plain calls as one painter makes them: in one band.
    ReferenceOutlines() { _most_bands = 1; }

protected:
    void _paint_bboxes() override {
        std::vector<const Cell*> cells = tarnel::paint::cells_of(active_piece->children);
        std::erase_if(cells, [&](const Cell* c) { return !c->is_visible(getCurrentWindowCoords()); });
        ohc_color.setAlpha(ohc_transparency);
        ihc_color.setAlpha(ihc_transparency);
        const QPen ohc_pen = pen(ohc_color, screen_px(ohc_stroke, scale));
        const QPen ihc_pen = pen(ihc_color, screen_px(ihc_stroke, scale));
        for (const Cell* cell : cells) {
            painter->setPen(cell->type == "IHC" ? ihc_pen : ohc_pen);
            const QRectF box = tarnel::paint::box_rect(*cell, _pixmap_offset);
            painter->drawRects(&box, 1);
            if (cell->groundTruth()) painter->drawRect(QRectF(box.topLeft(), box.topLeft() + QPointF(2.0, 2.0)));
        }
    }
    void _paint_eval_region() override {
        eval_region_color.setAlpha(eval_region_transparency);
        painter->setPen(pen(eval_region_color, eval_region_stroke + screen_px(2.0, scale)));
        std::vector<QPointF> verts;
        for (const QPointF& v : active_piece->eval_region) verts.push_back(v + _pixmap_offset);
        painter->drawPolygon(verts.data(), static_cast<int>(verts.size()));
        painter->setPen(pen(eval_region_color, screen_px(eval_region_stroke, scale)));
        // The tiles of the cases lie inside the image, where the layer draws them
        // as stored.
        for (const SquareTile& t : active_piece->eval_region_boxes)
            painter->drawRect(QRectF(QPointF(t.x, t.y) + _pixmap_offset, QSizeF(t.w, t.h)));
    }
};

// Every cell's line to the path in one drawLines call, those out of view too.
class ReferenceLines : public PieceViewerWidget {
public:
    // The plain calls as one painter makes them: in one band.
    ReferenceLines() { _most_bands = 1; }

protected:
    void _paint_cell_to_freq_path() override {
        if (1.0 / scale > 10.0) return;
        painter->setPen(pen(QColor(255, 255, 255, 100), screen_px(1.0, scale)));
        std::vector<QLineF> lines;
        for (const Cell* cell : tarnel::paint::cells_of(active_piece->children)) {
            if (!cell->line_to_closest_path) continue;
            const auto& l = *cell->line_to_closest_path;
            lines.emplace_back(QPointF(l[0], l[1]) + _pixmap_offset, QPointF(l[2], l[3]) + _pixmap_offset);
        }
        painter->drawLines(lines.data(), static_cast<int>(lines.size()));
    }
};

// Pixels where two grabs differ, with the first of them for the message.
int differing_pixels(const QImage& a, const QImage& b, QPoint& first) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && n++ == 0) first = QPoint(x, y);
    return n;
}

// A grid of cells of both types, some with frequencies, close enough to the
// image's corner that the labels of the first ones wrap and are clipped.
void add_cell_grid(const std::shared_ptr<Piece>& piece) {
    std::int64_t id = 0;
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 8; ++col) {
            const double x = 3 + col * 37.5, y = 2 + row * 31.25;
            auto cell = add_cell(piece, id, {x, y, x + 9, y + 11}, (id % 3) ? "OHC" : "IHC");
            if (id % 4 == 1) cell->frequency = 4.0 + id * 0.731;
            ++id;
        }
}

TEST(CanvasSamePixels, DiagnosticLabelsMatchPlainTextCalls) {
    struct Case {
        double scale;
        QPointF offset;
    };
    const Case cases[] = {
        {1.0, QPointF(0, 0)},         // labels near the corner wrap and clip
        {0.37, QPointF(4.3, 7.9)},    // zoomed out, fractional pan
        {2.5, QPointF(-20.2, -3.7)},  // zoomed in
        {1.3, QPointF(60.5, 40.25)},  // every label with room to spare
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.scale);
        PieceOnCochlea p(200, 320);
        add_cell_grid(p.piece);
        PieceViewerWidget canvas;
        ReferenceLabels reference;
        for (PieceViewerWidget* c : std::initializer_list<PieceViewerWidget*>{&canvas, &reference}) {
            show_at(*c, p.piece, k.scale, k.offset, QSize(320, 220));
            c->setRenderHint(RenderHintDict{false, true, false, false, false});
            c->ohc_color.setAlpha(180);
        }
        QPoint at;
        const QImage expected = reference.grab().toImage();
        // Twice: the second frame draws from the laid-out labels of the first.
        for (int frame = 0; frame < 2; ++frame) {
            const int n = differing_pixels(canvas.grab().toImage(), expected, at);
            EXPECT_EQ(n, 0) << "frame " << frame << ", first at " << at.x() << ", " << at.y();
        }
        // A changed cell gets its new label, not the one laid out before.
        auto& changed = static_cast<Cell&>(*p.piece->children.at(10));
        changed.frequency = 12.5;
        changed.type = changed.type == "OHC" ? "IHC" : "OHC";
        const int n = differing_pixels(canvas.grab().toImage(), reference.grab().toImage(), at);
        EXPECT_EQ(n, 0) << "after the change, first at " << at.x() << ", " << at.y();
    }
}

// Labels piled up over the dots of the cells after them, as at the fit of a
// large piece: each pixel takes each cell's dot and label in the cells'
// order, though the canvas blends them after walking the cells. Opaque dots
// of one type under labels of the other show any other order; translucent
// ones go to the engine between the kept blends.
TEST(CanvasSamePixels, PiledLabelsAndDotsMatchPlainTextCallsInTheCellsOrder) {
    struct Case {
        double scale;
        QPointF offset;
        int ohc_alpha;
    };
    const Case cases[] = {
        {0.45, QPointF(30.5, 20.25), 255},
        {0.3, QPointF(41.7, 33.1), 255},
        {0.45, QPointF(30.5, 20.25), 150},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.scale << ", alpha " << k.ohc_alpha);
        PieceOnCochlea p(200, 320);
        // Scattered in the cells' order, as a detector leaves them.
        std::int64_t id = 0;
        for (int i = 0; i < 150; ++i) {
            const double x = (i * 37 % 150) * 2.1, y = (i * 53 % 150) * 1.3;
            auto cell = add_cell(p.piece, id, {x, y, x + 4, y + 4}, (i * 7 % 5) < 2 ? "IHC" : "OHC");
            if (id % 3 == 1) cell->frequency = 2.0 + id * 0.37;
            ++id;
        }
        PieceViewerWidget canvas;
        ReferenceLabels reference;
        for (PieceViewerWidget* c : std::initializer_list<PieceViewerWidget*>{&canvas, &reference}) {
            show_at(*c, p.piece, k.scale, k.offset, QSize(320, 220));
            c->setRenderHint(RenderHintDict{false, true, false, false, false});
            c->ohc_color = QColor(40, 220, 90, k.ohc_alpha);
            c->ihc_color = QColor(230, 60, 200);
        }
        QPoint at;
        const QImage expected = reference.grab().toImage();
        // Twice: the second frame takes the labels' places from the first.
        for (int frame = 0; frame < 2; ++frame) {
            const int n = differing_pixels(canvas.grab().toImage(), expected, at);
            EXPECT_EQ(n, 0) << "frame " << frame << ", first at " << at.x() << ", " << at.y();
        }
    }
}

// Outlines of every shape (thin, flat, reversed, off the device's edge) at
// zooms whose one-pixel pen is exact and at zooms where it falls a hair
// short, with pens of one, two, three and a fraction of screen pixels, on
// devices of pixel ratios 1 and 2, in colours of every alpha, over a noisy
// background: the filled edges and runs leave the pixels of drawRects.
TEST(CanvasSamePixels, FilledOutlinesMatchDrawRects) {
    for (const FastPath path : {FastPath::one_pixel_outlines, FastPath::wide_outlines, FastPath::solid_blends})
        if (!takes(path)) GTEST_SKIP() << "the engine draws " << tarnel::paint::name_of(path) << " here";
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    QImage background(160, 120, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < background.height(); ++y)
        for (int x = 0; x < background.width(); ++x)
            background.setPixel(x, y, qRgb((x * 37 + y * 11) & 255, (x * 7 ^ y * 13) & 255, (x * y) & 255));
    const double scales[] = {4.0, 1.0, 2.0, 0.5, 0.25, 8.0, 1.25, 0.8, 1.5625, 0.108, 0.37, 3.3};
    const int alphas[] = {0, 50, 100, 128, 255};
    const double pens[] = {1.0, 2.0, 1.0, 3.0, 2.37};  // screen pixels
    for (int round = 0; round < 6000; ++round) {
        const double scale = scales[round % std::size(scales)];
        const double ratio = round % 7 < 3 ? 2.0 : 1.0;
        const double pen_px = pens[round % std::size(pens)];
        QColor colour(static_cast<int>(unit(random) * 255), static_cast<int>(unit(random) * 255), 200);
        colour.setAlpha(alphas[round % std::size(alphas)]);
        std::vector<QRectF> rects;
        // Mostly outlines that can be filled, some runs with one that cannot.
        const bool odd_ones = round % 3 == 0;
        for (int k = 0; k < 6; ++k) {
            double x = (unit(random) * 180 - 10) / scale, y = (unit(random) * 140 - 10) / scale;
            double w = (unit(random) * 70 - 8) / scale, h = (unit(random) * 70 - 8) / scale;
            if (!odd_ones) {
                // Inside the image and three pixels or more across.
                x = (2 + unit(random) * 90) / scale, y = (2 + unit(random) * 50) / scale;
                w = (3 + unit(random) * 60) / scale, h = (3 + unit(random) * 60) / scale;
            }
            if (k % 2) x = std::round(x), y = std::round(y), w = std::round(w), h = std::round(h);
            // Some wholly off the image, on every side.
            if (k == 5 && round % 2) (round % 4 == 1 ? x : y) = (round % 8 < 4 ? -200 : 400) / scale;
            rects.emplace_back(x, y, w, h);
        }
        QImage plain = background, fast = background;
        for (QImage* image : {&plain, &fast}) {
            image->setDevicePixelRatio(ratio);
            QPainter p(image);
            p.scale(scale / ratio, scale / ratio);
            p.setPen(pen(colour, screen_px(pen_px, scale)));
            if (image == &plain)
                p.drawRects(rects.data(), static_cast<int>(rects.size()));
            else
                tarnel::paint::draw_rect_outlines(p, rects.data(), static_cast<int>(rects.size()));
        }
        QPoint at;
        ASSERT_EQ(differing_pixels(fast, plain, at), 0)
            << "round " << round << ", scale " << scale << ", ratio " << ratio << ", pen " << pen_px
            << ", first at " << at.x() << ", " << at.y();
    }
}

// Each of `rects` by a call of its own, as a cell's box is drawn: by
// drawRects where `engine`, else as the canvas draws it.
void draw_each(QPainter& p, const std::vector<QRectF>& rects, bool engine) {
    for (const QRectF& r : rects) {
        if (engine)
            p.drawRects(&r, 1);
        else
            tarnel::paint::draw_rect_outlines(p, &r, 1);
    }
}

// Small outlines where this engine lets the canvas blend them itself, from
// a seed new per run (printed on failure).
class CanvasSmallOutlines : public ::testing::Test {
protected:
    void SetUp() override {
        if (!takes(FastPath::one_pixel_outlines) || !takes(FastPath::solid_blends))
            GTEST_SKIP() << "the engine draws small outlines here";
        random.seed(seed);
    }
    const unsigned seed = tarnel::testing::seed_of_run("TARNEL_SMALL_OUTLINES_SEED");
    std::mt19937 random;
    std::uniform_real_distribution<double> unit{0.0, 1.0};
};

// Outlines under four device pixels across, each drawn by a call of its
// own as a cell's box is, leave the pixels of drawRects: at zooms of many
// bits (a fitted piece's) and of few, boxes of no size, hairs and squares,
// stored either way round, near the clip's and the image's edges, in
// colours of every alpha over a noisy background, on devices of pixel
// ratios 1 and 2. The same shapes recur at other whole pixels, where the
// pixels first drawn for them are taken again.
TEST_F(CanvasSmallOutlines, DrawnAloneMatchDrawRects) {
    SCOPED_TRACE("TARNEL_SMALL_OUTLINES_SEED=" + std::to_string(seed));
    QImage background(150, 110, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < background.height(); ++y)
        for (int x = 0; x < background.width(); ++x)
            background.setPixel(x, y, qRgb((x * 37 + y * 11) & 255, (x * 7 ^ y * 13) & 255, (x * y) & 255));
    const double scales[] = {0.0659, 0.26, 0.5, 1.0, 0.0371, 0.108, 1.7};
    const int alphas[] = {0, 60, 128, 200, 255};
    for (int round = 0; round < 400; ++round) {
        const double scale = scales[round % std::size(scales)];
        const double ratio = round % 5 < 2 ? 2.0 : 1.0;
        QColor colour(static_cast<int>(unit(random) * 255), static_cast<int>(unit(random) * 255), 160);
        colour.setAlpha(alphas[round % std::size(alphas)]);
        std::vector<QRectF> rects;
        for (int k = 0; k < 40; ++k) {
            // Device pixels, a few of them near or past the edges.
            double x = unit(random) * 160 - 5, y = unit(random) * 120 - 5;
            double w = unit(random) * 4.2, h = unit(random) * 4.2;
            if (k % 4 == 1) w = unit(random) * 0.02, h = k % 8 == 1 ? 0.0 : h;
            if (k % 5 == 2) x = std::round(x), y = std::round(y), w = std::round(w), h = std::round(h);
            if (k % 9 == 3) w = -w;
            // Again at another whole pixel.
            if (k % 3 == 2 && !rects.empty()) {
                const QRectF& last = rects.back();
                x = last.x() * scale + std::floor(unit(random) * 20), y = last.y() * scale + 7;
                w = last.width() * scale, h = last.height() * scale;
            }
            rects.emplace_back(x / scale, y / scale, w / scale, h / scale);
        }
        QImage plain = background, fast = background;
        for (QImage* image : {&plain, &fast}) {
            image->setDevicePixelRatio(ratio);
            QPainter p(image);
            if (round % 3 == 0) p.setClipRect(QRectF(10.3, 7, 50, 40));
            p.scale(scale / ratio, scale / ratio);
            p.setPen(pen(colour, screen_px(1.0, scale)));
            draw_each(p, rects, image == &plain);
        }
        QPoint at;
        ASSERT_EQ(differing_pixels(fast, plain, at), 0)
            << "round " << round << ", scale " << scale << ", ratio " << ratio << ", first at " << at.x() << ", "
            << at.y();
    }
}

// A thread keeps the small outlines' shapes it met, some giving way to
// others: shapes met again after many thousands of others (as a second
// zoom's frames meet the first's again) still leave the pixels of
// drawRects, whether they were kept or drawn anew, at other whole pixels
// and in other colours.
TEST_F(CanvasSmallOutlines, MetAgainAfterManyOthersMatchDrawRects) {
    SCOPED_TRACE("TARNEL_SMALL_OUTLINES_SEED=" + std::to_string(seed));
    // Shapes of corners anywhere within their pixels: nearly every one new.
    const auto shape = [&] { return QRectF(unit(random), unit(random), unit(random) * 3.9, unit(random) * 3.9); };
    std::vector<QRectF> first(400);
    for (QRectF& r : first) r = shape();
    QImage background(64, 64, QImage::Format_ARGB32_Premultiplied);
    background.fill(qRgba(30, 90, 40, 200));
    for (int round = 0; round < 12; ++round) {
        // Every other round the first shapes again, kept or given way
        // after one to five rounds of ten thousand others between.
        std::vector<QRectF> rects;
        for (int k = 0; k < (round % 2 ? 10000 : static_cast<int>(first.size())); ++k) {
            const QRectF r = round % 2 ? shape() : first[static_cast<std::size_t>(k)];
            rects.push_back(r.translated(static_cast<int>(random() % 50) + 5, static_cast<int>(random() % 50) + 5));
        }
        const QColor colour(static_cast<int>(unit(random) * 255), 70, 200, round % 4 < 2 ? 255 : 120);
        QImage plain = background, fast = background;
        for (QImage* image : {&plain, &fast}) {
            QPainter p(image);
            p.setPen(pen(colour, 1.0));
            draw_each(p, rects, image == &plain);
        }
        QPoint at;
        ASSERT_EQ(differing_pixels(fast, plain, at), 0) << "round " << round << ", first at " << at.x() << ", " << at.y();
    }
}

// The runs of a wide pen's outline are the pixels the engine strokes, each
// once, whatever the rectangle's place and size, the pen's width and the
// zoom; rows alike come as one rectangle, so an outline twice as high comes
// in as many runs.
TEST(CanvasSamePixels, WideOutlineRunsAreTheEnginesPixelsEachOnce) {
    if (!takes(FastPath::wide_outlines)) GTEST_SKIP() << "the engine draws wide outlines here";
    std::mt19937 random(47);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double zooms[] = {0.26, 0.5, 1.0, 1.25, 2.0, 3.3, 0.37};
    const double widths[] = {1.5, 2.0, 2.37, 3.0, 4.0, 6.5};  // device pixels
    const QRect bounds(0, 0, 120, 100);
    int taken = 0;
    for (int round = 0; round < 3000; ++round) {
        const double zoom = zooms[round % std::size(zooms)], width = widths[round % std::size(widths)];
        const bool whole = round % 2;
        const auto place = [&](double from, double span) {
            const double v = from + unit(random) * span;
            return whole ? std::round(v) : v;
        };
        const QTransform m(zoom, 0, 0, zoom, whole ? 0.0 : unit(random), whole ? 0.0 : unit(random));
        const QRectF rect(place(4, 50) / zoom, place(4, 40) / zoom, place(0.5, 60) / zoom, place(0.5, 50) / zoom);
        std::vector<QRect> runs;
        if (!tarnel::paint::wide_outline_runs(rect, width / zoom, m, bounds, runs)) continue;
        ++taken;
        QImage engine(bounds.size(), QImage::Format_ARGB32_Premultiplied);
        engine.fill(Qt::transparent);
        {
            QPainter p(&engine);
            p.setTransform(m);
            p.setPen(pen(Qt::white, width / zoom));
            p.drawRect(rect);
        }
        // How many runs hold each pixel.
        std::vector<int> times(static_cast<std::size_t>(bounds.width() * bounds.height()), 0);
        const auto held = [&](int x, int y) -> int& { return times[static_cast<std::size_t>(y * bounds.width() + x)]; };
        for (const QRect& run : runs)
            for (int y = run.top(); y <= run.bottom(); ++y)
                for (int x = run.left(); x <= run.right(); ++x) ++held(x, y);
        int differing = 0;
        QPoint at;
        for (int y = 0; y < bounds.height(); ++y)
            for (int x = 0; x < bounds.width(); ++x)
                if (held(x, y) != (qAlpha(engine.pixel(x, y)) ? 1 : 0) && !differing++) at = {x, y};
        ASSERT_EQ(differing, 0) << "round " << round << ", zoom " << zoom << ", width " << width << ", rect "
                                << rect.x() << ", " << rect.y() << ", " << rect.width() << ", " << rect.height()
                                << ", first at " << at.x() << ", " << at.y();
    }
    EXPECT_GT(taken, 2000);

    for (const double zoom : {1.0, 1.25, 0.5}) {
        SCOPED_TRACE(zoom);
        const QTransform m = QTransform::fromScale(zoom, zoom);
        std::vector<QRect> low, high;
        const auto outline = [&](double height, std::vector<QRect>& runs) {
            return tarnel::paint::wide_outline_runs(QRectF(10 / zoom, 10 / zoom, 30 / zoom, height / zoom), 2.0 / zoom, m,
                                                    bounds, runs);
        };
        ASSERT_TRUE(outline(20, low));
        ASSERT_TRUE(outline(40, high));
        EXPECT_EQ(high.size(), low.size());
    }
}

// One cache drawing a label on devices of another logical resolution (a
// window moved to another screen) draws it as drawText does on each.
TEST(CanvasSamePixels, ALabelLaidOutForOneResolutionIsLaidOutAgainForAnother) {
    PieceOnCochlea p(200, 320);
    Cell& cell = *add_cell(p.piece, 7, {10, 10, 30, 30}, "OHC");
    cell.frequency = 5.25;
    tarnel::paint::LabelCache cache;
    for (const int dpi : {96, 144, 72, 96}) {
        SCOPED_TRACE(dpi);
        QImage plain(200, 120, QImage::Format_ARGB32_Premultiplied);
        plain.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
        plain.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
        plain.fill(qRgb(30, 40, 50));
        QImage cached = plain;
        const QRectF rect(5, 5, 190, 110);
        for (QImage* image : {&plain, &cached}) {
            QPainter painter(image);
            painter.setFont(tarnel::paint::screen_font(1.0));
            painter.setPen(QColor(255, 200, 0));
            if (image == &plain)
                painter.drawText(rect, QString::fromStdString(tarnel::paint::diagnostic_label_text(cell)));
            else
                cache.draw(painter, cell, rect);
        }
        QPoint at;
        EXPECT_EQ(differing_pixels(cached, plain, at), 0) << "first at " << at.x() << ", " << at.y();
    }
}

// Labels blended from kept glyphs leave the pixels the engine leaves: many
// labels, overlapping, cut by the clip or their too small boxes, in opaque and translucent
// colours over varied pixels, at zooms out and in, on devices of pixel
// ratios 1 and 2; drawn twice, the second time from the masks kept.
TEST(CanvasSamePixels, LabelsFromKeptGlyphsMatchTheEngine) {
    if (!takes(FastPath::glyph_places)) GTEST_SKIP() << "the engine draws labels here";
    std::mt19937 random(23);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    PieceOnCochlea p(200, 320);
    std::vector<Cell*> cells;
    for (int i = 0; i < 120; ++i) {
        Cell* cell = add_cell(p.piece, 100 + i * 337, {0, 0, 9, 9}, i % 3 ? "OHC" : "IHC").get();
        if (i % 4) cell->frequency = unit(random) * 60.0;
        cells.push_back(cell);
    }
    // One cache of kept glyphs through every zoom, as the canvas keeps it:
    // labels met before are placed from their glyphs' advances at a new zoom.
    for (const double ratio : {1.0, 2.0}) {
        tarnel::paint::LabelCache kept_cache;
        for (const double scale : {0.26, 0.137, 0.5, 0.9, 2.5, 0.2613, 0.26}) {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << ", scale " << scale);
            QImage engine(QSize(240, 180) * ratio, QImage::Format_ARGB32_Premultiplied);
            engine.setDevicePixelRatio(ratio);
            for (int y = 0; y < engine.height(); ++y)
                for (int x = 0; x < engine.width(); ++x)
                    engine.setPixel(x, y, qPremultiply(qRgba((x * 37 + y * 11) & 255, (x * 7) ^ (y * 13), x * y,
                                                             90 + (x + 2 * y) % 166)));
            QImage kept = engine.copy();
            std::vector<QRectF> boxes;
            std::vector<QColor> colours;
            for (std::size_t i = 0; i < cells.size(); ++i) {
                // Some boxes too low for their labels (drawText clips those to the
                // box) or too narrow (it wraps those), a few of no size.
                const bool low = i % 4 == 0, narrow = i % 12 == 4;
                const double w = narrow ? unit(random) * 60 : low && i % 16 == 0 ? 0.0 : 400;
                const double h = low ? unit(random) * 50 : 400;
                boxes.emplace_back((unit(random) * 260 - 20) / scale, (unit(random) * 200 - 20) / scale, w / scale,
                                   h / scale);
                colours.emplace_back(static_cast<int>(unit(random) * 255), static_cast<int>(unit(random) * 255), 90,
                                     i % 3 ? 255 : static_cast<int>(unit(random) * 255));
            }
            tarnel::paint::LabelCache plain_cache;
            for (int round = 0; round < 2; ++round)
                for (QImage* image : {&engine, &kept}) {
                    QPainter painter(image);
                    painter.setClipRect(QRect(7, 5, 221, 163));
                    painter.translate(1.5, 0.5);
                    painter.scale(scale, scale);
                    painter.setFont(tarnel::paint::screen_font(scale));
                    const std::optional<tarnel::paint::GlyphTarget> glyphs =
                        image == &kept ? tarnel::paint::glyph_target(painter) : std::nullopt;
                    // At one device pixel a painter unit the engine places glyphs
                    // otherwise: those labels go to it.
                    if (image == &kept && scale * ratio != 1.0) {
                        ASSERT_TRUE(glyphs);
                        tarnel::paint::GlyphMasks masks;
                        ASSERT_TRUE(masks.use(painter, *glyphs)) << "the glyphs would go to the engine";
                    }
                    for (std::size_t i = 0; i < cells.size(); ++i) {
                        painter.setPen(colours[i]);
                        (image == &kept ? kept_cache : plain_cache)
                            .draw(painter, *cells[i], boxes[i], glyphs ? &*glyphs : nullptr);
                    }
                }
            QPoint at;
            EXPECT_EQ(differing_pixels(kept, engine, at), 0) << "first at " << at.x() << ", " << at.y();
        }
    }
}

// Cells of piece `p` whose ids start at `first`, `apart` from each other,
// with labels of three lines.
std::vector<Cell*> labelled_cells(PieceOnCochlea& p, int count, std::int64_t first, std::int64_t apart,
                                  double frequency, double frequency_step) {
    std::vector<Cell*> cells;
    for (int i = 0; i < count; ++i) {
        Cell* cell = add_cell(p.piece, first + i * apart, {0, 0, 9, 9}, i % 2 ? "OHC" : "IHC").get();
        cell->frequency = frequency + i * frequency_step;
        cells.push_back(cell);
    }
    return cells;
}

// The labels of `cells`, each in its pen and box (painter units), drawn by
// `cache` from kept glyphs and by drawText, under a move of `pan` device
// pixels and `scale`, in the screen font of `point_size` points, on a device
// of pixel ratio `ratio`: the same pixels.
void expect_labels_as_text_draws_them(tarnel::paint::LabelCache& cache, const std::vector<Cell*>& cells,
                                      double scale, QPointF pan, int point_size,
                                      const std::function<QColor(std::size_t)>& pen_of,
                                      const std::function<QRectF(std::size_t)>& box_of, double ratio = 1.0) {
    QImage engine(QSize(240, 180) * ratio, QImage::Format_ARGB32_Premultiplied);
    engine.setDevicePixelRatio(ratio);
    engine.fill(qRgb(20, 30, 40));
    QImage kept = engine.copy();
    for (QImage* image : {&engine, &kept}) {
        QPainter painter(image);
        painter.translate(pan);
        painter.scale(scale, scale);
        QFont font = tarnel::paint::screen_font(scale);
        font.setPointSizeF(point_size / scale);
        painter.setFont(font);
        const std::optional<tarnel::paint::GlyphTarget> glyphs = tarnel::paint::glyph_target(painter);
        ASSERT_TRUE(glyphs);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            painter.setPen(pen_of(i));
            if (image == &engine)
                painter.drawText(box_of(i), QString::fromStdString(tarnel::paint::diagnostic_label_text(*cells[i])));
            else
                cache.draw(painter, *cells[i], box_of(i), &*glyphs);
        }
    }
    QPoint at;
    EXPECT_EQ(differing_pixels(kept, engine, at), 0) << "first at " << at.x() << ", " << at.y();
}

// A cache that forgot its labels (their glyphs' memory given back) and one
// whose cells' labels changed draw them anew from kept glyphs, as drawText
// draws them.
TEST(CanvasSamePixels, LabelsFromKeptGlyphsAfterTheCacheForgotThem) {
    if (!takes(FastPath::glyph_places)) GTEST_SKIP() << "the engine draws labels here";
    PieceOnCochlea p(200, 320);
    const std::vector<Cell*> cells = labelled_cells(p, 40, 7, 911, 1.5, 0.37);
    const double scale = 0.5;
    tarnel::paint::LabelCache cache;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        if (round == 2) cache.clear();
        if (round == 3)
            for (Cell* cell : cells) cell->id += 100000;
        expect_labels_as_text_draws_them(
            cache, cells, scale, QPointF(), QFont().pointSize(), [](std::size_t) { return QColor(250, 200, 60); },
            [&](std::size_t i) {
                return QRectF((i % 8) * 60 / scale, (i / 8) * 36 / scale, 400 / scale, 400 / scale);
            });
    }
}

// A label drawn again where it was placed before takes its glyphs' places
// from then; any change of what placed them places it anew: each frame of
// one cache, after the change its row names, as drawText draws it.
TEST(CanvasSamePixels, LabelsFromKeptGlyphsPlacedAgainAfterEachChange) {
    if (!takes(FastPath::glyph_places)) GTEST_SKIP() << "the engine draws labels here";
    PieceOnCochlea p(200, 320);
    const std::vector<Cell*> cells = labelled_cells(p, 24, 3, 577, 2.5, 0.41);
    struct Step {
        const char* change;
        double scale;
        QPointF pan;  // device pixels
        int point_size;
        std::function<void()> also = [] {};
    };
    const Step steps[] = {
        {"first frame", 0.5, {0.0, 0.0}, 9},
        {"nothing", 0.5, {0.0, 0.0}, 9},
        {"a pan by part of a pixel", 0.5, {0.3, 0.7}, 9},
        {"a pan by whole pixels", 0.5, {5.3, -2.3}, 9},
        {"back to the first place", 0.5, {0.0, 0.0}, 9},
        {"a zoom", 0.37, {0.0, 0.0}, 9},
        {"the font's size", 0.37, {0.0, 0.0}, 11},
        {"back to the first font and zoom", 0.5, {0.0, 0.0}, 9},
        {"the zoom again, its masks kept aside", 0.37, {0.0, 0.0}, 9},
        {"and back, at another pan", 0.5, {2.0, 1.0}, 9},
        {"the cells' ids", 0.5, {0.0, 0.0}, 9, [&] {
             for (Cell* cell : cells) cell->id += 7;
         }},
        {"the cells' frequencies", 0.5, {0.0, 0.0}, 9, [&] {
             for (Cell* cell : cells) cell->frequency = *cell->frequency + 10.0;
         }},
    };
    tarnel::paint::LabelCache cache;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        step.also();
        expect_labels_as_text_draws_them(
            cache, cells, step.scale, step.pan, step.point_size,
            [](std::size_t i) { return i % 3 ? QColor(250, 200, 60) : QColor(90, 220, 250, 160); },
            [&](std::size_t i) {
                return QRectF((i % 6) * 40 / step.scale, (i / 6) * 40 / step.scale, 400 / step.scale,
                              400 / step.scale);
            });
    }
}

// One cache through random sequences of frames that meet a few zooms again
// (a wheel turned back and forth), at screen ratios 1 to 2, pans by whole and
// by part of a pixel, two font sizes, labels moved, their texts changed,
// boxes too low for them, opaque and translucent pens: every frame leaves
// the pixels drawText leaves, whatever the cache kept from the frames before.
TEST(CanvasSamePixels, LabelsKeptOverZoomsMetAgainMatchTheEngine) {
    if (!takes(FastPath::glyph_places)) GTEST_SKIP() << "the engine draws labels here";
    const unsigned first = tarnel::testing::seed_of_run("TARNEL_CANVAS_SEED");
    const int sequences = 4 * tarnel::testing::number_from_environment("TARNEL_CANVAS_SOAK", 1);
    for (int n = 0; n < sequences; ++n) {
        const unsigned seed = first + static_cast<unsigned>(n);
        SCOPED_TRACE(testing::Message() << "again with TARNEL_CANVAS_SEED=" << first << "; seed " << seed);
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const auto pick = [&](auto const& choices) { return choices[random() % std::size(choices)]; };
        PieceOnCochlea p(200, 320);
        const std::vector<Cell*> cells = labelled_cells(p, 30, 11, 733, 0.5, 1.13);
        std::vector<QPointF> corners(cells.size());  // logical pixels
        for (QPointF& corner : corners) corner = QPointF(unit(random) * 230 - 30, unit(random) * 170 - 30);
        const double ratio = pick(std::array{1.0, 1.25, 1.5, 2.0});
        const std::array zooms = {0.26, 0.26 * 1.2589254117941673, 0.37, 0.45};
        tarnel::paint::LabelCache cache;
        for (int frame = 0; frame < 14; ++frame) {
            const double scale = pick(zooms);
            const QPointF pan = pick(std::array{QPointF(0, 0), QPointF(3, -2), QPointF(0.5, 0.25)});
            const int point_size = random() % 5 ? QFont().pointSize() : QFont().pointSize() + 2;
            std::string log = (testing::Message() << "frame " << frame << ", ratio " << ratio << ", zoom " << scale
                                                  << ", pan " << pan.x() << ", " << pan.y() << ", " << point_size
                                                  << " points")
                                  .GetString();
            if (random() % 4 == 0) {
                Cell& cell = *cells[random() % cells.size()];
                cell.frequency = *cell.frequency + 1.0;
                log += ", a label's text";
            }
            if (random() % 4 == 0) {
                corners[random() % corners.size()] += QPointF(unit(random) * 9, unit(random) * 9);
                log += ", a label moved";
            }
            SCOPED_TRACE(log);
            expect_labels_as_text_draws_them(
                cache, cells, scale, pan, point_size,
                [](std::size_t i) { return i % 3 ? QColor(250, 200, 60) : QColor(90, 220, 250, 160); },
                // Every fifth box too low for its label: clipped to it.
                [&](std::size_t i) { return QRectF(corners[i] / scale, QSizeF(400, i % 5 ? 400 : 20) / scale); },
                ratio);
            if (HasFailure()) return;
        }
    }
}

// Lines of every kind (crossing, touching, of no length or a hair's, along
// an axis, leaving the image) under zooms, device pixel ratios (fractional
// ones too), clips, translucent colours, flat and square caps and pens a
// hair wider than a device pixel: the same pixels as drawLines.
TEST(CanvasSamePixels, LinesMatchDrawLines) {
    if (!takes(FastPath::thin_lines) && !takes(FastPath::wide_lines)) GTEST_SKIP() << "the engine draws lines here";
    std::mt19937 random(17);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double scales[] = {1.0, 0.25, 0.37, 0.108, 0.5, 0.8, 2.0, 4.0, 1.5625, 0.2613};
    struct Pen {
        const char* name;
        double widen;  // the pen's width is screen_px(1, scale) times this
    };
    const Pen pens[] = {{"one screen pixel", 1.0}, {"a hair wider", 1.0 + 1e-9}, {"two screen pixels", 2.0}};
    for (int round = 0; round < 240; ++round) {
        const double scale = scales[round % std::size(scales)];
        const double ratio = std::array{1.0, 1.25, 1.0, 2.0, 1.5}[static_cast<std::size_t>(round % 5)];
        const bool clipped = round % 7 < 3;
        const Qt::PenCapStyle cap = round % 11 < 4 ? Qt::FlatCap : Qt::SquareCap;
        const Pen& kind = pens[(round / 4) % std::size(pens)];
        SCOPED_TRACE(testing::Message() << "round " << round << ", scale " << scale << ", ratio " << ratio << ", "
                                        << kind.name << (clipped ? ", clipped" : "")
                                        << (cap == Qt::FlatCap ? ", flat caps" : ""));
        std::vector<QLineF> lines;
        for (int k = 0; k < 60; ++k) {
            const QPointF a((unit(random) * 200 - 20) / scale, (unit(random) * 150 - 15) / scale);
            QPointF b((unit(random) * 200 - 20) / scale, (unit(random) * 150 - 15) / scale);
            switch (k % 6) {
                case 0: b = a; break;                                    // no length
                case 1: b = a + QPointF(1e-4, 0); break;                 // a hair's
                case 2: b.setY(a.y()); break;                            // along an axis
                case 3: if (!lines.empty()) b = lines.back().p2(); break;  // meeting the last
                default: break;
            }
            lines.emplace_back(a, b);
        }
        QImage plain(QSize(160, 120) * ratio, QImage::Format_ARGB32_Premultiplied);
        plain.fill(qRgba(10, 20, 30, 120));
        plain.setDevicePixelRatio(ratio);
        QImage fast = plain;
        const QColor colour(255, 255, 255, round % 2 ? 100 : 255);
        const QPointF shift = round % 3 ? QPointF(0.5, 0) : QPointF(0, 0);
        for (QImage* image : {&plain, &fast}) {
            QPainter p(image);
            // Whole device pixels at every ratio here.
            if (clipped) p.setClipRect(QRect(8, 4, 132, 104));
            p.translate(shift);
            p.scale(scale, scale);
            QPen line_pen = pen(colour, screen_px(1.0, scale) * kind.widen);
            line_pen.setCapStyle(cap);
            p.setPen(line_pen);
            if (image == &plain)
                p.drawLines(lines.data(), static_cast<int>(lines.size()));
            else
                tarnel::paint::draw_lines(p, lines.data(), static_cast<int>(lines.size()));
        }
        QPoint at;
        ASSERT_EQ(differing_pixels(fast, plain, at), 0) << "first at " << at.x() << ", " << at.y();
    }
}

// Points of pens one screen pixel and more wide, one at a time, as the
// cells' dots are drawn: under zooms, device pixel ratios (fractional ones
// too), clips, shifts by part of a pixel, far from the origin, opaque and
// translucent colours and every cap: the same pixels as drawPoint.
TEST(CanvasSamePixels, PenPointsMatchDrawPoint) {
    if (!takes(FastPath::wide_lines)) GTEST_SKIP() << "the engine draws wide lines here";
    std::mt19937 random(23);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    struct Case {
        const char* name;
        double scale, ratio, widen, alpha;
        Qt::PenCapStyle cap;
        bool clipped;
        QPointF shift;
    };
    const Case cases[] = {
        {"the fit of a large piece", 1080.0 / 16384.0, 1.0, 4.0, 255, Qt::SquareCap, false, {0, 0}},
        {"clipped, shifted by part of a pixel", 0.37, 1.0, 4.0, 255, Qt::SquareCap, true, {0.4, 0.7}},
        {"ratio 1.25", 0.2613, 1.25, 4.0, 255, Qt::SquareCap, true, {0, 0}},
        {"ratio 1.5, zoomed in", 2.5, 1.5, 4.0, 255, Qt::SquareCap, false, {0.25, 0}},
        {"ratio 2, a pen of one screen pixel", 0.5, 2.0, 1.0, 255, Qt::SquareCap, true, {0, 0}},
        {"a pen of 1.5 device pixels", 1.0, 1.0, 1.5, 255, Qt::SquareCap, false, {0, 0.5}},
        {"translucent (the engine's)", 0.37, 1.0, 4.0, 140, Qt::SquareCap, true, {0, 0}},
        {"flat caps (the engine's)", 0.37, 1.0, 4.0, 255, Qt::FlatCap, false, {0, 0}},
        {"round caps (the engine's)", 0.37, 1.0, 4.0, 255, Qt::RoundCap, false, {0, 0}},
        {"far from the origin", 1.0 / 64.0, 1.0, 4.0, 255, Qt::SquareCap, true, {-2000.3, 1500.6}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<QPointF> points;
        for (int n = 0; n < 200; ++n)
            points.emplace_back((unit(random) * 180 - 10 - k.shift.x()) / k.scale,
                                (unit(random) * 130 - 10 - k.shift.y()) / k.scale);
        // Points on whole and half device pixels too, where the engine's rows turn.
        for (int n = 0; n < 40; ++n)
            points.emplace_back((std::round(unit(random) * 300) / 2 / k.ratio - k.shift.x()) / k.scale,
                                (std::round(unit(random) * 220) / 2 / k.ratio - k.shift.y()) / k.scale);
        QImage plain(QSize(160, 120) * k.ratio, QImage::Format_ARGB32_Premultiplied);
        plain.fill(qRgba(10, 20, 30, 120));
        plain.setDevicePixelRatio(k.ratio);
        QImage fast = plain;
        for (QImage* image : {&plain, &fast}) {
            QPainter p(image);
            if (k.clipped) p.setClipRect(QRect(8, 4, 132, 104));
            p.translate(k.shift);
            p.scale(k.scale, k.scale);
            QPen point_pen = pen(QColor(250, 200, 60, static_cast<int>(k.alpha)), screen_px(k.widen, k.scale));
            point_pen.setCapStyle(k.cap);
            p.setPen(point_pen);
            if (image == &plain) {
                for (const QPointF& at : points) p.drawPoint(at);
                continue;
            }
            const tarnel::paint::PenPoints dots(p);
            for (const QPointF& at : points) dots.draw(at);
        }
        QPoint at;
        ASSERT_EQ(differing_pixels(fast, plain, at), 0) << "first at " << at.x() << ", " << at.y();
    }
}

// Whole frames zoomed in on boxes, ground-truth marks and tiles, the canvas
// also placed inside a window (its painter then shifted to its place), on
// devices of pixel ratios 1 and 2 (where a screen pixel's pen is two device
// pixels wide): the same pixels as the boxes and tiles drawn with drawRects.
TEST(CanvasSamePixels, CellBoxesAndTilesMatchDrawRects) {
    struct Case {
        double scale;
        QPointF offset;
        QPoint place;  // of the canvas in its window
        double ratio = 1.0;
    };
    const Case cases[] = {
        {4.0, QPointF(-3.25, -1.5), QPoint(0, 0)}, {4.0, QPointF(-7.0, -4.0), QPoint(13, 7)},
        {2.0, QPointF(1.5, 2.0), QPoint(5, 3)},    {1.0, QPointF(0.0, 0.0), QPoint(0, 0)},
        {0.8, QPointF(3.0, 1.0), QPoint(9, 0)},  // a pen a hair short of one pixel
        // Zoomed out: boxes two or three pixels across, some filled and some
        // stroked, in runs of both types one after another.
        {0.26, QPointF(1.0, 1.0), QPoint(0, 0)},  {0.34, QPointF(0.5, 2.0), QPoint(6, 4)},
        {0.5, QPointF(0.0, 0.25), QPoint(0, 0)},
        // Two device pixels a screen pixel.
        {0.26, QPointF(1.0, 1.0), QPoint(0, 0), 2.0},  {0.34, QPointF(0.5, 2.0), QPoint(6, 4), 2.0},
        {0.5, QPointF(0.0, 0.25), QPoint(3, 0), 2.0},  {1.0, QPointF(-0.25, 0.5), QPoint(0, 0), 2.0},
        {4.0, QPointF(-7.0, -4.0), QPoint(13, 7), 2.0},
        // The first tiles on the window's first row and column, as a
        // region's tiles at the fit of a piece as high as the widget.
        {1.0, QPointF(-5.0, -5.0), QPoint(0, 0)},      {2.0, QPointF(-5.0, -5.0), QPoint(0, 0)},
        {0.5, QPointF(-5.0, -5.0), QPoint(0, 0), 2.0}, {1.0, QPointF(-5.0, 0.0), QPoint(0, 0), 1.5},
    };
    const auto shot = [](QWidget& window, double ratio) {
        QImage image(window.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(qRgb(20, 30, 40));
        window.render(&image);
        return image;
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << k.scale << ", ratio " << k.ratio);
        PieceOnCochlea p(200, 320);
        add_cell_grid(p.piece);
        auto truth = add_cell(p.piece, 900, {40.5, 60.25, 61.0, 75.75}, "IHC");
        truth->setGroundTruth(true);
        p.piece->set_eval_region(std::vector<QPointF>{{5, 5}, {300, 5}, {300, 190}, {5, 190}});
        std::vector<SquareTile> tiles;
        for (int t = 0; t < 12; ++t) tiles.push_back({5.0 + (t % 4) * 41.5, 5.0 + (t / 4) * 33.0, 40, 40});
        p.piece->set_eval_region_boxes(std::move(tiles));
        QWidget canvas_window, reference_window;
        PieceViewerWidget canvas(nullptr);
        ReferenceOutlines reference;
        canvas.setParent(&canvas_window);
        reference.setParent(&reference_window);
        for (QWidget* w : {&canvas_window, &reference_window}) w->resize(360, 260);
        for (PieceViewerWidget* c : std::initializer_list<PieceViewerWidget*>{&canvas, &reference}) {
            show_at(*c, p.piece, k.scale, k.offset, QSize(320, 220));
            c->move(k.place);
            c->setRenderHint(RenderHintDict{true, false, false, false, true});
        }
        QPoint at;
        const int n = differing_pixels(shot(canvas_window, k.ratio), shot(reference_window, k.ratio), at);
        EXPECT_EQ(n, 0) << "first at " << at.x() << ", " << at.y();
    }
}

// Lines out of view are left out of the call: the frame keeps the pixels of
// the call with every line, at zooms in and out, for lines that cross the
// view's edges, lie beyond them and join end to end.
TEST(CanvasSamePixels, LinesOutOfViewLeaveThePixels) {
    struct Case {
        double scale;
        QPointF offset;
    };
    const Case cases[] = {{4.0, QPointF(-30.25, -12.5)}, {1.0, QPointF(0, 0)}, {0.37, QPointF(3.5, 1.25)},
                          {2.5, QPointF(-100.0, -60.0)}, {0.8, QPointF(-7.0, 2.0)}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.scale);
        PieceOnCochlea p(200, 320);
        add_cell_grid(p.piece);
        std::mt19937 random(5);
        std::uniform_real_distribution<double> across(-40.0, 360.0), down(-40.0, 240.0);
        double x = 10, y = 10;
        for (auto& [id, child] : p.piece->children) {
            // Every other line starts where the last one ended.
            const double x0 = id % 2 ? x : across(random), y0 = id % 2 ? y : down(random);
            x = across(random), y = down(random);
            static_cast<Cell&>(*child).set_line_to_path(std::vector<double>{x0, y0, x, y});
        }
        PieceViewerWidget canvas;
        ReferenceLines reference;
        for (PieceViewerWidget* c : std::initializer_list<PieceViewerWidget*>{&canvas, &reference}) {
            show_at(*c, p.piece, k.scale, k.offset, QSize(320, 220));
            c->setRenderHint(RenderHintDict{false, false, false, true, false});
        }
        QPoint at;
        const int n = differing_pixels(canvas.grab().toImage(), reference.grab().toImage(), at);
        EXPECT_EQ(n, 0) << "first at " << at.x() << ", " << at.y();
    }
}

// Opaque pixels that differ from their neighbours, for an image to draw zoomed.
QImage patterned(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) row[x] = qRgb(x * 7 + y, (y * 13) ^ x, (x * y) >> 3);
    }
    return image;
}

// An image drawn zoomed in and out, at whole and odd zooms, moved off every
// edge, on devices of pixel ratios 1 and 2 under a clip, large enough to be
// drawn in parts: the pixels drawImage leaves, down to the last row and column
// the engine draws of it; drawn alone, over the clip cleared first.
TEST(CanvasSamePixels, ZoomedImageMatchesDrawImage) {
    if (!takes(FastPath::image_stepping)) GTEST_SKIP() << "the engine draws zoomed images here";
    std::mt19937 random(29);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const QImage image = patterned(QSize(1500, 1100));
    for (int round = 0; round < 160; ++round) {
        const double ratio = round % 2 ? 2.0 : 1.0;
        const double scale = round % 10 == 0 ? 3.0 : round % 5 == 0 ? 1.0 / (3 + round % 17) : 0.05 + unit(random) * (round % 3 ? 1.0 : 6.0);
        const QPointF at((unit(random) * 1200 - 600) / scale, (unit(random) * 800 - 400) / scale);
        const QPoint place(round % 3, round % 4);
        SCOPED_TRACE(testing::Message() << "ratio " << ratio << ", scale " << scale << ", at " << at.x() << ", "
                                        << at.y() << (round % 4 < 2 ? ", alone" : ""));
        QImage engine(QSize(900, 700) * ratio, QImage::Format_ARGB32_Premultiplied);
        engine.setDevicePixelRatio(ratio);
        engine.fill(0x12345678);
        QImage ours = engine.copy();
        // Alone, whatever lay in the clip is cleared where the image does not cover it.
        const bool alone = round % 4 < 2;
        for (QImage* on : {&engine, &ours}) {
            QPainter painter(on);
            painter.translate(place);
            painter.setClipRect(QRect(0, 0, 880, 690));
            if (alone && on == &engine) {
                painter.setCompositionMode(QPainter::CompositionMode_Clear);
                painter.fillRect(QRect(0, 0, 880, 690), Qt::transparent);
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            }
            painter.scale(scale, scale);
            if (on == &engine)
                painter.drawImage(at, image);
            else if (alone)
                ASSERT_TRUE(tarnel::paint::draw_image_zoomed_alone(painter, at, image));
            else
                ASSERT_TRUE(tarnel::paint::draw_image_zoomed(painter, at, image));
        }
        QPoint first;
        if (ours != engine)
            ADD_FAILURE() << differing_pixels(ours, engine, first) << " pixels differ, first at " << first.x() << ", "
                          << first.y();
    }
    // Where the engine draws otherwise, it is left to it.
    QImage on(100, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&on);
    EXPECT_FALSE(tarnel::paint::draw_image_zoomed(painter, QPointF(), image)) << "no zoom";
    painter.scale(0.5, 0.5);
    EXPECT_FALSE(tarnel::paint::draw_image_zoomed(painter, QPointF(), image.convertToFormat(QImage::Format_ARGB32)))
        << "an image that may be translucent";
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    EXPECT_FALSE(tarnel::paint::draw_image_zoomed(painter, QPointF(), image)) << "smoothing";
}

// An image zoomed in past the engine's fixed point (more than 32,767 device
// pixels across), which the engine fills as a texture: at pixel ratios 1,
// 1.5 and 2, at fractional zooms and places, under a clip whose left is not
// the device's, along rows longer than the engine's runs of 2048 pixels;
// stepped in fixed point, and in floating point where the device's corner
// lies 10,000 image pixels in or the zoom passes 256 device pixels an image
// pixel; an image more than 32,767 pixels wide zoomed out, whose rows the
// engine steps in fixed point until their places pass the ints; and with
// the image's edges in the clip, its right and bottom ones or its left and
// top ones.
TEST(CanvasSamePixels, ImageZoomedPastTheFixedPointMatchesDrawImage) {
    if (!takes(FastPath::image_texture)) GTEST_SKIP() << "the engine draws images zoomed past its fixed point here";
    std::mt19937 random(31);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    struct Kind {
        QImage image;
        double least_scale, more_scale;  // device pixels an image pixel
        double least_in;                 // image pixels from the left to the device's corner
    };
    const Kind kinds[] = {{patterned(QSize(3000, 60)), 11.0, 70.0, 0.0},
                          {patterned(QSize(11000, 60)), 4.0, 16.0, 10000.0},
                          {patterned(QSize(800, 60)), 260.0, 60.0, 0.0},
                          {patterned(QSize(33000, 200)), 0.03, 0.07, 0.0}};
    const QSize logical(1400, 40);
    const QRect clip(2, 2, 1394, 36);
    int ours_drawn = 0;
    constexpr int kRounds = 96;
    for (int round = 0; round < kRounds; ++round) {
        const Kind& kind = kinds[round % 4];
        const QImage& image = kind.image;
        const double ratio = std::array{1.0, 1.5, 2.0}[static_cast<std::size_t>(round / 4 % 3)];
        const double device_scale = kind.least_scale + unit(random) * kind.more_scale;
        const double scale = device_scale / ratio;
        // The clip inside the image but in one round of eight, where its
        // edges show (none of them on a device pixel's centre).
        const double room_x = image.width() - logical.width() / scale - kind.least_in,
                     room_y = image.height() - logical.height() / scale;
        const int edges = round / 4 % 8;  // each kind in turn
        const QPointF at = edges == 1   ? QPointF(-kind.least_in - room_x - 30.3 / scale, -room_y - 7.3 / scale)
                           : edges == 5 ? QPointF(23.7 / scale, 5.2 / scale)
                                              : QPointF(-kind.least_in - (0.1 + unit(random) * 0.9) * room_x,
                                                        -(0.05 + unit(random) * 0.9) * room_y);
        const bool alone = round % 2 == 0;
        SCOPED_TRACE(testing::Message() << "ratio " << ratio << ", scale " << scale << ", at " << at.x() << ", "
                                        << at.y() << (alone ? ", alone" : ""));
        QImage engine(logical * ratio, QImage::Format_ARGB32_Premultiplied);
        engine.setDevicePixelRatio(ratio);
        engine.fill(0x12345678);
        QImage ours = engine.copy();
        bool drawn = false;
        for (QImage* on : {&engine, &ours}) {
            QPainter painter(on);
            painter.setClipRect(clip);
            if (alone && on == &engine) {
                painter.setCompositionMode(QPainter::CompositionMode_Clear);
                painter.fillRect(clip, Qt::transparent);
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            }
            painter.scale(scale, scale);
            if (on == &engine)
                painter.drawImage(at, image);
            else
                drawn = alone ? tarnel::paint::draw_image_zoomed_alone(painter, at, image)
                              : tarnel::paint::draw_image_zoomed(painter, at, image);
        }
        ours_drawn += drawn;
        QPoint first;
        if (drawn && ours != engine)
            ADD_FAILURE() << differing_pixels(ours, engine, first) << " pixels differ, first at " << first.x() << ", "
                          << first.y();
    }
    EXPECT_EQ(ours_drawn, kRounds);
}

}  // namespace
