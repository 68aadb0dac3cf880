// The canvas keeps the layers under and over the drawing aids between frames:
// a change of any value a kept layer is drawn from draws it anew, a change of
// none puts it back, a pointer move redraws at most the aids. Every frame shows
// what drawing every layer straight on the device shows, within one level
// per channel where a translucent pixel is composed from two layers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QImage>
#include <QMarginsF>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <mutex>
#include <span>
#include <utility>

#include "tests/gui/canvas/mouse_fixtures.h"
#include "tests/gui/canvas/paint_fixtures.h"
#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/engine_reproduced.h"
#include "gui/canvas/layer_bands.h"
#include "gui/canvas/pan_marks.h"
#include "gui/canvas/tile_marks.h"
#include "tests/support/run_seed.h"

using namespace canvas_test;

namespace {

// A canvas that counts the drawing of each part of a frame: its image and
// the marks over it (under the aids: the selection box, or the live boxes),
// its cross-hair (the aids) and its evaluation window (over). Each is counted
// once each time its layer is drawn, on whichever thread draws it: the
// window, drawn in every band of its layer, by the band at the widget's top.
class CountingLayers : public PieceViewerWidget {
public:
    using PieceViewerWidget::_keeps_layers;
    using PieceViewerWidget::_most_bands;
    using PieceViewerWidget::_paint_frame;
    using PieceViewerWidget::_start_band_workers;
    int image = 0, under = 0, aids = 0, over = 0;
    std::atomic<int> window_bands{0};  // drawings of the window in a band of its layer
    // The area (painter units) of each drawing of the marks under the aids:
    // null where the layer is drawn whole; and the share of it drawn (less
    // where only some tiles of it are).
    std::vector<QRectF> under_areas;
    std::vector<double> under_shares;
    int under_in_tiles = 0;  // of them, drawings of only some tiles of a band
    // The area of each drawing of the boxes over the aids (painter units; null: the layer whole).
    std::vector<QRectF> box_areas;

protected:
    void _paint_pixmap() override {
        count(image);
        PieceViewerWidget::_paint_pixmap();
    }
    void _paint_select_box() override {
        count(under);
        const tarnel::paint::BandState* band = tarnel::paint::band_now();
        const std::lock_guard lock(mutex_);  // parts of a layer draw it side by side
        under_areas.push_back(band ? band->area : QRectF());
        under_shares.push_back(band && band->tiles ? band->tiles->share() : 1.0);
        under_in_tiles += band && band->tiles;
        PieceViewerWidget::_paint_select_box();
    }
    void _paint_bboxes() override {
        const tarnel::paint::BandState* band = tarnel::paint::band_now();
        {
            const std::lock_guard lock(mutex_);
            box_areas.push_back(band ? band->area : QRectF());
        }
        PieceViewerWidget::_paint_bboxes();
    }
    void _paint_live_bboxes() override {
        count(under);
        PieceViewerWidget::_paint_live_bboxes();
    }
    void _paint_center_cross() override {
        count(aids);
        PieceViewerWidget::_paint_center_cross();
    }
    void _paint_eval_window() override {
        const tarnel::paint::BandState* band = tarnel::paint::band_now();
        if (!band || band->area.isNull() || band->area.top() == -_pixmap_offset.y()) count(over);
        if (band && !band->area.isNull()) ++window_bands;
        PieceViewerWidget::_paint_eval_window();
    }

private:
    // Parts of a layer are drawn side by side.
    void count(int& n) {
        const std::lock_guard lock(mutex_);
        ++n;
    }
    std::mutex mutex_;
};

// The frame rendered into an image over other pixels, at a device pixel
// ratio and a logical resolution.
struct Target {
    double ratio = 1.0;
    int dpi = 96;
};

QImage frame(PieceViewerWidget& c, Target t = {}, QRgb under = qRgb(30, 40, 50)) {
    const QSize logical = c.size() + QSize(20, 10);
    QImage image(logical * t.ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(t.ratio);
    image.setDotsPerMeterX(static_cast<int>(std::lround(t.dpi / 0.0254)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(t.dpi / 0.0254)));
    image.fill(under);
    c.render(&image, QPoint(7, 3));
    return image;
}

// The largest difference of one channel between two images of one size.
int max_difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 256;
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            for (int shift : {0, 8, 16, 24})
                most = std::max(most, std::abs(int((pa[x] >> shift) & 0xff) - int((pb[x] >> shift) & 0xff)));
    }
    return most;
}

using Colours = std::tuple<QColor, QColor, QColor>;
Colours colours_of(const PieceViewerWidget& c) { return {c.ihc_color, c.ohc_color, c.eval_region_color}; }

// The same frame with every layer drawn straight on the device, from the
// colours the canvas held before it.
QImage direct(CountingLayers& c, const Colours& before, Target t = {}) {
    const Colours kept = colours_of(c);
    std::tie(c.ihc_color, c.ohc_color, c.eval_region_color) = before;
    c._keeps_layers = false;
    QImage image = frame(c, t);
    c._keeps_layers = true;
    EXPECT_EQ(colours_of(c), kept) << "the kept layers leave the colours as drawing them does";
    return image;
}

// Frames of an unchanged view until both layers are kept: the first frame
// after a change of style leaves other colours behind than it found.
void settle(PieceViewerWidget& c, Target t = {}) {
    for (int k = 0; k < 3; ++k) frame(c, t);
}

struct Scene {
    PieceOnCochlea p{200, 320};
    PieceOnCochlea other{200, 320, 1};
    QWidget window;
    CountingLayers* c = new CountingLayers();

    Scene() {
        c->setParent(&window);
        std::int64_t id = 0;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 6; ++col, ++id) {
                const double x = 10 + col * 45.5, y = 12 + row * 40.25;
                auto cell = add_cell(p.piece, id, {x, y, x + 14, y + 16}, id % 4 ? "OHC" : "IHC");
                cell->set_line_to_path(std::vector<double>{x + 7, y + 8, x + 7, y + 30});
                if (id % 5 == 0) cell->frequency = 3.5 + id;
            }
        add_synapse(p.piece, 100, 30, 30, 60, 45);
        p.piece->selected = {2};
        p.piece->set_eval_region(std::vector<QPointF>{{5, 5}, {300, 5}, {300, 190}, {5, 190}});
        p.piece->set_eval_region_boxes({{5, 5, 64, 64}, {69, 5, 64, 64}});
        p.piece->freq_path = Piece::Path{{5, 100}, {150, 110}, {300, 100}};
        show_at(*c, p.piece, 2.0, QPointF(-3.5, -2.25), QSize(300, 200));
        c->setRenderHint(RenderHintDict{true, true, true, true, true});
        c->setEvalWindow({20, 20, 40, 60});
    }
};

Cell& cell(Scene& s, std::int64_t id) { return static_cast<Cell&>(*s.p.piece->children.at(id)); }

QFont bold_font() {
    QFont f;
    f.setBold(true);
    return f;
}

// Which kept layers of marks a change is drawn on (the image is counted apart).
enum Drawn { neither, under_only, over_only, both };

TEST(CanvasLayers, EveryInputOfAKeptLayerDrawsItAnew) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> change;
        Drawn drawn;
        Target target = {};
        bool image = false;  // the image layer drawn anew too
    };
    const Case cases[] = {
        {"a cell added", [](Scene& s) { add_cell(s.p.piece, 50, {100, 100, 120, 118}, "IHC"); }, both},
        {"a cell removed", [](Scene& s) { s.p.piece->remove_child(3); }, both},
        {"a cell moved (a field written, then counted)",
         [](Scene& s) {
             cell(s, 1).bbox[0] += 3.0;
             StateItem::changed();
         },
         both},
        {"the cells a threshold passes", [](Scene& s) { s.p.piece->set_thresholds({0.5, 0.95}); }, both},
        {"a cell's type", [](Scene& s) { cell(s, 1).set_type("IHC"); }, both},
        {"a cell's frequency (the path's rule)",
         [](Scene& s) {
             cell(s, 6).frequency = 9.25;
             StateItem::changed();
         },
         both},
        {"a cell's line to the path", [](Scene& s) { cell(s, 7).clear_line_to_path(); }, both},
        {"a ground-truth mark", [](Scene& s) { cell(s, 8).setGroundTruth(true); }, both},
        {"the selection", [](Scene& s) { s.p.piece->set_selected_children({1, 9}); }, both},
        {"a synapse moved",
         [](Scene& s) {
             static_cast<Synapse&>(*s.p.piece->children.at(100)).pos1[0] += 4.0;
             StateItem::changed();
         },
         both},
        {"a mode's overlay (edit handles)", [](Scene& s) { s.c->enableEditCellBoxMode(); }, both},
        {"a box being selected",
         [](Scene& s) {
             s.c->_select_region_corner_0 = QPointF(20, 20);
             s.c->_select_region_corner_1 = QPointF(60, 70);
         },
         under_only},
        {"a synapse being drawn",
         [](Scene& s) {
             s.c->_synapse_pos_0 = {20, 20};
             s.c->_synapse_pos_1 = {60, 70};
         },
         under_only},
        {"the live boxes",
         [](Scene& s) {
             s.c->live_eval_mode = true;
             s.p.piece->set_live_children({std::make_shared<Cell>(
                 200, s.p.piece, 0.9, tarnel::Coords<4>(std::vector<double>{30, 30, 50, 52}), "OHC")});
         },
         both,
         {},
         true},
        {"the evaluation tiles", [](Scene& s) { s.p.piece->set_eval_region_boxes({{5, 5, 32, 32}}); }, both},
        {"the frequency path",
         [](Scene& s) {
             auto path = *s.p.piece->freq_path;
             path.set(1, {path[1][0], path[1][1] + 6.0});
             s.p.piece->set_freq_path(path);
         },
         both},
        {"the path reversed", [](Scene& s) { s.p.piece->reverse_freq_path(); }, both},
        {"a path's colour", [](Scene& s) { s.c->freq_line_color = QColor(250, 0, 250); }, under_only},
        {"the image's tone",
         [](Scene& s) {
             auto record = ChannelAdjustment::piece_default(0);
             record->brightness = tarnel::Number(std::int64_t{60});
             s.c->adjustImage(record);
         },
         neither,
         {},
         true},
        {"another channel's contrast",
         [](Scene& s) {
             auto record = ChannelAdjustment::piece_default(2);
             record->contrast = tarnel::Number(std::int64_t{-45});
             s.c->adjustImage(record);
         },
         neither,
         {},
         true},
        {"a live step (the display buffer's own pixels)",
         [](Scene& s) {
             s.p.piece->enable_live_mode({10, 10, 90, 80});
             auto record = ChannelAdjustment::piece_default(1);
             record->brightness = tarnel::Number(std::int64_t{-70});
             s.c->adjustImage(record);
         },
         both,
         {},
         true},
        {"the style",
         [](Scene& s) {
             RenderStyleDict style;
             style.ohc_color = "#00ff00";
             style.ohc_stroke = 2;
             s.c->setRenderParams(style);
         },
         over_only},
        {"a transparency", [](Scene& s) { s.c->ohc_transparency = 200; }, over_only},
        {"the evaluation window", [](Scene& s) { s.c->setEvalWindow({10, 10, 40, 40}); }, over_only},
        {"the hints", [](Scene& s) { s.c->setRenderHint(RenderHintDict{true, false, true, false, true}); }, both},
        {"the piece", [](Scene& s) { s.c->setActivePiece(s.other.piece); }, both, {}, true},
        {"the zoom", [](Scene& s) { s.c->scale = 2.5; }, both, {}, true},
        {"a pan by part of a pixel", [](Scene& s) { s.c->_pixmap_offset += QPointF(0.25, 0.0); }, both, {}, true},
        {"the widget's size", [](Scene& s) { s.c->resize(280, 210); }, both, {}, true},
        {"the widget's font", [](Scene& s) { s.c->setFont(bold_font()); }, both},
        {"its window's font", [](Scene& s) { s.window.setFont(bold_font()); }, both},
        {"a style sheet's font", [](Scene& s) { s.c->setStyleSheet("font-weight: bold"); }, both},
        {"the device pixel ratio", [](Scene&) {}, both, Target{2.0, 96}, true},
        {"a fractional device pixel ratio", [](Scene&) {}, both, Target{1.5, 96}, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Scene s;
        CountingLayers& c = *s.c;
        settle(c);
        const int image = c.image, under = c.under, over = c.over;
        const QImage kept = frame(c);
        ASSERT_EQ(std::make_tuple(c.image, c.under, c.over), std::make_tuple(image, under, over))
            << "every layer is put back";
        k.change(s);
        const Colours before = colours_of(c);
        const QImage after = frame(c, k.target);
        EXPECT_EQ(c.image - image, k.image ? 1 : 0);
        EXPECT_EQ(c.under - under, k.drawn == under_only || k.drawn == both ? 1 : 0);
        EXPECT_EQ(c.over - over, k.drawn == over_only || k.drawn == both ? 1 : 0);
        EXPECT_LE(max_difference(after, direct(c, before, k.target)), 1);
        if (k.target.ratio == 1.0 && k.target.dpi == 96) {
            EXPECT_NE(max_difference(after, kept), 0) << "the change shows";
        }
    }
}

void send_mouse(QWidget& w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, w.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

// The canvas's own edit gestures write fields of the items as the pointer
// moves: each move of a drag draws the kept layers anew.
TEST(CanvasLayers, AnEditDragDrawsAnewAtEachMove) {
    struct Case {
        const char* name;
        void (PieceViewerWidget::*mode)();
        QPointF grab;  // widget pixels
    };
    const Case cases[] = {
        {"a selected cell's box", &PieceViewerWidget::enableEditCellBoxMode, {209, 36}},
        {"a synapse's keypoint", &PieceViewerWidget::enableEditSynapseMode, {53, 56}},
        {"a vertex of the path", &PieceViewerWidget::enableEditFreqMode, {3, 196}},
        {"a vertex of the region", &PieceViewerWidget::enableEditEvalRegionMode, {3, 6}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Scene s;
        CountingLayers& c = *s.c;
        (c.*k.mode)();
        send_mouse(c, QEvent::MouseButtonPress, k.grab, Qt::LeftButton, Qt::LeftButton);
        settle(c);
        const int under = c.under, over = c.over;
        const QImage grabbed = frame(c);
        send_mouse(c, QEvent::MouseMove, k.grab + QPointF(8, 6), Qt::NoButton, Qt::LeftButton);
        const Colours before = colours_of(c);
        const QImage moved = frame(c);
        EXPECT_EQ(std::make_pair(c.under - under, c.over - over), std::make_pair(1, 1));
        EXPECT_NE(max_difference(moved, grabbed), 0) << "the drag shows";
        EXPECT_LE(max_difference(moved, direct(c, before)), 1);
        send_mouse(c, QEvent::MouseButtonRelease, k.grab + QPointF(8, 6), Qt::LeftButton, Qt::NoButton);
    }
}

// Texts take their pixel size from the logical resolution of the device the
// frame is drawn on (a screen's): another one draws both layers anew.
TEST(CanvasLayers, TheDevicesLogicalResolutionDrawsAnew) {
    Scene s;
    CountingLayers& c = *s.c;
    const auto at_dpi = [&](int dpi, bool keep) {
        QImage image(c.size(), QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
        image.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
        image.fill(qRgb(30, 40, 50));
        c._keeps_layers = keep;
        c._paint_frame(&image);
        c._keeps_layers = true;
        return image;
    };
    for (int k = 0; k < 3; ++k) at_dpi(96, true);
    const int under = c.under, over = c.over;
    const Colours before = colours_of(c);
    const QImage kept = at_dpi(144, true);
    EXPECT_EQ(std::make_pair(c.under - under, c.over - over), std::make_pair(1, 1));
    std::tie(c.ihc_color, c.ohc_color, c.eval_region_color) = before;
    EXPECT_LE(max_difference(kept, at_dpi(144, false)), 1);
    EXPECT_NE(max_difference(kept, at_dpi(96, false)), 0) << "the texts grew";
}

// The colours a kept layer's drawing leaves behind are those drawing it
// leaves; another background under the frame shows through as it would.
TEST(CanvasLayers, LastingColoursAndPixelsUnderTheFrame) {
    Scene s;
    CountingLayers& c = *s.c;
    settle(c);
    const Colours colours = colours_of(c);
    c.ohc_color.setAlpha(7);  // a value the layers read
    int over = c.over;
    frame(c);
    EXPECT_EQ(c.over, over + 1);
    settle(c);
    std::tie(c.ihc_color, c.ohc_color, c.eval_region_color) = colours;
    c.ihc_color.setAlpha(255);
    over = c.over;
    frame(c);
    EXPECT_EQ(c.over, over);
    EXPECT_EQ(colours_of(c), colours);

    QPalette palette = c.palette();
    palette.setColor(QPalette::Window, QColor(200, 10, 10));
    c.setPalette(palette);
    const Colours before = colours_of(c);
    const QImage other = frame(c);
    EXPECT_EQ(c.over, over) << "the background is not part of a layer";
    EXPECT_LE(max_difference(other, direct(c, before)), 1);
}

// A pointer move redraws no kept layer: in MOVE mode nothing reads the
// pointer, in the drawing modes only the aids do.
TEST(CanvasLayers, APointerMoveRedrawsAtMostTheAids) {
    for (const double ratio : {1.0, 1.25, 1.5, 2.0})
        for (const bool drawing : {false, true}) {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << (drawing ? ", drawing cells" : ", move mode"));
            Scene s;
            CountingLayers& c = *s.c;
            if (drawing) c.enableAnnotateCellBoxMode();
            c.mouse_position = QPointF(40, 50);
            settle(c, {ratio});
            const int under = c.under, over = c.over, aids = c.aids;
            const QImage before_move = frame(c, {ratio});
            c.mouse_position = QPointF(41, 52);
            const Colours before = colours_of(c);
            const QImage moved = frame(c, {ratio});
            EXPECT_EQ(std::make_pair(c.under, c.over), std::make_pair(under, over));
            EXPECT_EQ(c.aids - aids, drawing ? 2 : 0);
            EXPECT_EQ(max_difference(moved, before_move) != 0, drawing) << "the cross-hair follows";
            EXPECT_LE(max_difference(moved, direct(c, before, {ratio})), 1);
        }
}

// The region of a widget's paint events, caught as the window paints it.
class PaintedRegion : public QObject {
public:
    QRegion region;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
};

// A pointer move repaints only where the aids were and are, unless something
// else moved with it, and the frame it leaves, painted over the one before,
// is the frame drawn whole.
TEST(CanvasLayers, APointerMovesRepaintLeavesTheFrameDrawnWhole) {
    enum Painted { nothing, part, whole };
    struct Case {
        const char* name;
        std::function<void(CountingLayers&)> mode;
        QPointF from, to;
        Qt::MouseButtons held;
        Painted painted;
    };
    const Case cases[] = {
        {"move mode", [](CountingLayers&) {}, {40, 50}, {41, 52}, Qt::NoButton, nothing},
        {"cross-hair", [](CountingLayers& c) { c.enableAnnotateCellBoxMode(); }, {40, 50}, {41, 52}, Qt::NoButton,
         part},
        {"box being drawn",
         [](CountingLayers& c) {
             c.enableAnnotateCellBoxMode();
             send_mouse(c, QEvent::MouseButtonPress, {30, 30}, Qt::LeftButton, Qt::LeftButton);
         },
         {70, 60}, {83, 71}, Qt::LeftButton, part},
        {"synapse being drawn",
         [](CountingLayers& c) {
             c.enableAnnotateSynapseMode();
             send_mouse(c, QEvent::MouseButtonPress, {30, 30}, Qt::LeftButton, Qt::LeftButton);
         },
         {70, 60}, {83, 71}, Qt::LeftButton, whole},
    };
    for (const double ratio : {1.0, 2.0})
        for (const auto& k : cases) {
            SCOPED_TRACE(testing::Message() << k.name << ", ratio " << ratio);
            Scene s;
            CountingLayers& c = *s.c;
            s.window.resize(320, 220);
            s.window.show();
            k.mode(c);
            send_mouse(c, QEvent::MouseMove, k.from, Qt::NoButton, k.held);
            QCoreApplication::processEvents();
            settle(c, {ratio});
            const QImage before_move = frame(c, {ratio});
            PaintedRegion painted;
            c.installEventFilter(&painted);
            send_mouse(c, QEvent::MouseMove, k.to, Qt::NoButton, k.held);
            QCoreApplication::processEvents();
            c.removeEventFilter(&painted);
            const Painted got = painted.region.isEmpty()               ? nothing
                                : painted.region == QRegion(c.rect()) ? whole
                                                                       : part;
            EXPECT_EQ(got, k.painted);
            // The move's region painted over the frame before it.
            QImage moved = before_move;
            if (!painted.region.isEmpty()) c.render(&moved, QPoint(7, 3), painted.region);
            EXPECT_EQ(max_difference(moved, frame(c, {ratio})), 0);
        }
}

// A pan shows what drawing every layer straight shows, also at fractional
// device pixel ratios, where the widget lies at part of a device pixel.
TEST(CanvasLayers, APanDrawsWhatDrawingStraightShows) {
    struct Case {
        const char* name;
        QPointF pan;  // widget pixels
        bool labels;
    };
    const Case cases[] = {
        {"right", {6, 0}, false},     {"left and up", {-9, -4}, false}, {"down, labels", {0, 5}, true},
        {"up-left, labels", {-7, -3}, true}, {"far, labels", {120, 90}, true},
    };
    for (const double ratio : {1.0, 1.25, 1.5, 2.0})
        for (const auto& k : cases) {
            SCOPED_TRACE(testing::Message() << k.name << ", ratio " << ratio);
            Scene s;
            CountingLayers& c = *s.c;
            c.setRenderHint(RenderHintDict{true, k.labels, true, true, true});
            settle(c, {ratio});
            c._pixmap_offset += k.pan / c.scale;
            const Colours before = colours_of(c);
            const QImage panned = frame(c, {ratio});
            EXPECT_LE(max_difference(panned, direct(c, before, {ratio})), 1);
        }
}

// A pan by whole device pixels moves the kept layers and draws only the
// parts it uncovers: the frame is the one drawn from scratch at that pan,
// pixel for pixel, with the colours it leaves.
TEST(CanvasLayers, APanByWholeDevicePixelsIsTheFrameDrawnFromScratch) {
    struct Case {
        const char* name;
        QPointF pan;  // widget pixels
        bool labels;
    };
    const Case cases[] = {
        {"right", {6, 0}, false},          {"left and up", {-9, -4}, true}, {"down, labels", {0, 5}, true},
        {"up, path leaving", {0, -31}, true}, {"far", {120, 90}, true},   {"past the widget", {-350, 0}, true},
    };
    for (const double ratio : {1.0, 1.5, 2.0})
        for (const auto& k : cases) {
            SCOPED_TRACE(testing::Message() << k.name << ", ratio " << ratio);
            Scene moved, scratch;
            for (Scene* s : {&moved, &scratch}) s->c->setRenderHint(RenderHintDict{true, k.labels, true, true, true});
            settle(*moved.c, {ratio});
            moved.c->under_areas.clear();
            moved.c->under_shares.clear();
            for (Scene* s : {&moved, &scratch}) s->c->_pixmap_offset += k.pan / s->c->scale;
            const QImage after = frame(*moved.c, {ratio});
            settle(*scratch.c, {ratio});
            EXPECT_EQ(max_difference(after, frame(*scratch.c, {ratio})), 0);
            EXPECT_EQ(colours_of(*moved.c), colours_of(*scratch.c));
            // Only a move by part of a device pixel, or one that leaves
            // nothing of the view, draws the layer whole; without labels,
            // a small move draws little of it.
            const QPointF device_pan = k.pan * ratio;
            const bool whole = std::abs(k.pan.x()) >= moved.c->width() ||
                               device_pan != QPointF(std::round(device_pan.x()), std::round(device_pan.y()));
            ASSERT_FALSE(moved.c->under_areas.empty());
            for (std::size_t i = 0; i < moved.c->under_areas.size(); ++i) {
                const QRectF& area = moved.c->under_areas[i];
                EXPECT_EQ(area.isNull(), whole);
                if (!whole && !k.labels) {
                    const QSizeF widget = QSizeF(moved.c->size()) / moved.c->scale;
                    EXPECT_LT(area.width() * area.height() * moved.c->under_shares[i],
                              widget.width() * widget.height() / 4.0);
                }
            }
        }
}

// A path through a row of a grid of 36 on a 1024-pixel image lies where
// the doubles hold it only nearly; zoomed to fit 240 pixels at ratio 1.25,
// its 2-pixel pen ends on a device pixel's centre, at row 257.5. Panned up
// across row 256, where the doubles halve their precision, the engine maps
// it with the new origin to the other side of that centre: the moved frame
// is still the one drawn from scratch, whose path is a row thinner.
TEST(CanvasLayers, APanAcrossAPowerOfTwoIsTheFrameDrawnFromScratch) {
    constexpr double kRatio = 1.25, kScale = 240.0 / 1024.0;
    const double row = 30 * (1024.0 / 36);
    for (const double pan : {-0.8, -16.0, -29.6}) {  // whole device pixels
        SCOPED_TRACE(testing::Message() << "pan " << pan);
        PieceOnCochlea moved_piece{1024, 1024}, scratch_piece{1024, 1024};
        PieceViewerWidget moved, scratch;
        for (auto [c, p] : {std::pair{&moved, &moved_piece}, std::pair{&scratch, &scratch_piece}}) {
            p->piece->freq_path = Piece::Path{{0, row}, {1024, row}};
            // The path at device row 256.25: the frame's place, 3.75, and 2.5 more.
            show_at(*c, p->piece, kScale, QPointF(40.0 / kScale, 2.5 / (kScale * kRatio)), QSize(320, 240));
        }
        settle(moved, {kRatio});
        for (PieceViewerWidget* c : {&moved, &scratch}) c->_pixmap_offset += QPointF(0, pan / kScale);
        const QImage after = frame(moved, {kRatio});
        settle(scratch, {kRatio});
        EXPECT_EQ(max_difference(after, frame(scratch, {kRatio})), 0);
    }
}

// A sum the engine makes rounds alike, the move apart, unless the move takes
// it across a power of two or zero, and then changes pixels only where it
// lies within a few units in the last place of a place the engine rounds at
// (a multiple of 2^-17 of a pixel). PanMarks draws anew the marks with such
// a value (about an outline's corners, a straight line's ends or a square
// dot, at each glyph's place), the marks whose values the engine turns into
// others (anywhere along a slanted line, about a disc, within text it lays
// out itself) with any value crossing, and those the widget's edges across
// the move cut.
TEST(CanvasLayers, APanDrawsAnewTheMarksWhoseValuesCrossAPowerOfTwo) {
    struct Range {
        double lo, hi;
        int by;
        bool alike;
    };
    for (const Range& r : {Range{600.5, 610.25, 12, true}, Range{1020.0, 1023.5, -3, false},
                           Range{1026.0, 1030.0, 2, true}, Range{1026.0, 1030.0, 3, false},
                           Range{0.5, 3.0, 1, false}, Range{-3.0, 4.0, 1, false}, Range{-10.0, -9.0, 2, true},
                           Range{1020.0, 1030.0, 0, true}})
        EXPECT_EQ(tarnel::paint::rounds_alike(r.lo, r.hi, r.by), r.alike) << r.lo << ".." << r.hi << " by " << r.by;

    // Near a place: within 16 units in the last place of 2 * largest + 2.
    struct Near {
        double v, largest;
        bool near;
    };
    const double unit_2048 = std::ldexp(1.0, 11 - 52);  // in [2048, 4096)
    for (const Near& n : {Near{1023.5, 1100, true}, Near{1023.5 + 16 * unit_2048, 1100, true},
                          Near{1023.5 + 17 * unit_2048, 1100, false}, Near{1023.5 + 17 * unit_2048, 3000, true},
                          Near{1000.3, 1100, false}, Near{-7.0 / 131072, 50, true}, Near{1.0 / 262144, 50, false},
                          Near{std::nextafter(0.25, 1.0), 3, true}})
        EXPECT_EQ(tarnel::paint::near_rounding_place(n.v, n.largest), n.near) << n.v << " of " << n.largest;

    using Mark = std::function<void(tarnel::paint::PanMarks&)>;
    struct Case {
        const char* what;
        Mark mark;
        QPoint moved;
        bool anew;
        QTransform to_device = QTransform();
    };
    const auto outline = [](double x0, double x1, double pen) {
        return [=](tarnel::paint::PanMarks& m) { m.outline(QPointF(x0, 300), QPointF(x1, 400), pen); };
    };
    const auto line = [](QPointF a, QPointF b) {
        return [=](tarnel::paint::PanMarks& m) { m.line(a, b, 2.0); };
    };
    // A label of one line, two glyphs 10 painter units apart, laid out at `at`.
    const auto label = [](QPointF at) {
        return [=](tarnel::paint::PanMarks& m) {
            tarnel::paint::GlyphLine line;
            line.glyphs = {{1, QChar('a'), 0, 0}, {2, QChar('b'), 640, 0}};
            const QRectF places(at, QSizeF(20, 12));
            m.text(places, places.adjusted(-5, -5, 5, 5), at, std::span(&line, 1));
        };
    };
    // 0.3 device pixels a painter unit: sums land off the places the engine rounds at.
    const QTransform zoomed(0.3, 0, 0, 0.3, 0, 0);
    // 0.7: 1455 maps to 1018.4999999999999, a rounding from a pixel's centre.
    const QTransform near_centre(0.7, 0, 0, 0.7, 0, 0);
    // 0.75: painter values on 64ths map to the grid, and sums of those are exact.
    const QTransform round_zoom(0.75, 0, 0, 0.75, 0, 0);
    // Boxes at whole image pixels fitted 650 pixels high over 4096 (a zoom
    // of 9 bits), the origin on a 1024th of a pixel: their corners and
    // their pens' edges map to the grid exactly.
    const double fit = 650.0 / 4096;
    const QTransform fitted(fit, 0, 0, fit, 3.0 / 1024, 0);
    const Case cases[] = {
        {"box left of 1024, moved away", outline(1000, 1010, 3.0), {30, 0}, false},
        {"box left of 1024 at whole pixels, its edge moved from past it: sums exact", outline(1000, 1010, 3.0),
         {-30, 0}, false},
        {"box left of 1024, its edge moved from past it a rounding from a centre", outline(1400, 1455, 0.0),
         {-10, 0}, true, near_centre},
        {"box around 1024, its corners apart from it", outline(900, 1200, 4.0), {-20, 0}, false},
        {"one-pixel box at whole pixels whose edge lies a pixel from 1024: sums exact", outline(1022, 1100, 0.0),
         {-1, 0}, false},
        {"box across 1024 whose edges lie off every place", outline(1000.3, 1010.3, 3.0), {-30, 0}, false},
        {"one-pixel box across 1024 off every place", outline(1022.3, 1100, 0.0), {-2, 0}, false},
        {"box across 1024 at a zoom, off every place", outline(3340.1, 3400.1, 3.0), {-30, 0}, false, zoomed},
        {"box at whole image pixels across 1024 at the fit, its sums exact", outline(6442, 6500, 3.0 / fit),
         {-30, 0}, false, fitted},
        {"box across 1024, its pen's edge a rounding from a centre", outline(1456, 1500, 2.0), {-10, 0}, true,
         near_centre},
        {"one-pixel box at whole image pixels across 1024 at the fit, its sums exact", outline(6442, 6500, 0.0),
         {-30, 0}, false, fitted},
        {"one-pixel box across 1024, its edge a rounding from a centre", outline(1455, 1500, 0.0), {-10, 0}, true,
         near_centre},
        {"one-pixel box across 1024 off every place", outline(1455.1, 1500, 0.0), {-10, 0}, false, near_centre},
        {"box at whole image pixels away from powers of two at the fit", outline(5000, 5100, 3.0 / fit), {-30, 0},
         false, fitted},
        {"level line across 1024", line({700, 600}, {1500, 600}), {-9, 0}, false},
        {"level line across row 512", line({700, 511}, {1500, 511}), {0, -4}, true},
        {"level line across row 512 off every place", line({700, 511.3}, {1500, 511.3}), {0, -4}, false},
        {"slanted line across 1024", line({700, 600}, {1500, 700}), {-9, 0}, true},
        {"slanted line across 1024 off every place", line({700.3, 600.3}, {1500.3, 700.3}), {-9, 0}, true},
        {"slanted line between powers of two", line({1100, 600}, {1500, 700}), {-9, 0}, false},
        {"dot cut at the widget's edge", [](auto& m) { m.dot(QPointF(1997, 700), 6.0); }, {8, 0}, true},
        {"slanted line cut by the top edge, moved along it", line({1100, -50}, {1500, 700}), {-9, 0}, false},
        {"slanted line cut by the top edge, moved across it", line({1100, -50}, {1500, 700}), {0, 5}, true},
        {"slanted line cut by the right edge, moved across it", line({1100, 600}, {2010, 700}), {-9, 0}, true},
        {"square dot across 1024 off every place", [](auto& m) { m.dot(QPointF(1021.3, 700), 5.0); }, {-4, 0},
         false},
        {"square dot across 1024 on a place", [](auto& m) { m.dot(QPointF(1021.5, 700), 5.0); }, {-4, 0}, true},
        {"disc across 1024 off every place", [](auto& m) { m.disc(QPointF(1021.3, 700), 5.0); }, {-4, 0}, true},
        {"text across 1024", [](auto& m) { m.text(QRectF(1010, 700, 30, 12), QRectF(1005, 695, 40, 22)); },
         {5, 0}, true},
        {"text placed away from it, its ink across it",
         [](auto& m) { m.text(QRectF(1060, 700, 30, 12), QRectF(1030, 695, 70, 22)); }, {5, 0}, false},
        // 3400.7 is laid out at 217644/64: its glyphs at 1020.20625 and 1023.20625.
        {"label whose glyphs cross 1024 off every place", label({3400.7, 700}), {-5, 0}, false, zoomed},
        // At 1448.59375 they lie at 1014.0156249999999 and 1021.0156249999999, a rounding from a 64th.
        {"label whose glyph crosses 1024 a rounding from a 64th", label({1448.59375, 700}), {-5, 0}, true,
         near_centre},
        {"label a rounding from 64ths away from powers of two", label({1448.59375, 700}), {5, 0}, false,
         near_centre},
        // At 1360 + 5/64 they lie at 1020.05859375 and 1027.55859375: sums of values on the grid.
        {"label across 1024 whose sums are exact", label({1360 + 5.0 / 64, 700}), {5, 0}, false, round_zoom},
        {"label whose glyphs are unknown, across 1024",
         [](auto& m) { m.text(QRectF(3400, 700, 20, 12), QRectF(3395, 695, 30, 22), {3400, 700}, {}); }, {-5, 0},
         true, zoomed},
    };
    for (const Case& c : cases) {
        tarnel::paint::PanMarks marks(c.to_device, c.moved, QRect(0, 0, 2000, 1200), 16);
        c.mark(marks);
        EXPECT_EQ(!marks.rects().empty(), c.anew) << c.what;
    }
}

// A cell's dot (an opaque square dot, PenPoints) or box (an outline drawn
// alone) whose values cross a power of two with the move near a place the
// engine rounds at is drawn anew only where the engine's own pixels for it,
// drawn in the frame before the move and in the frame after it, do not lie
// the move apart. The marks lie on pixel centres, 128ths and grid places
// about 1024, and a few units in the last place beside them, at the fit's
// zoom at ratio 1.5 (405/1024 device pixels an image pixel) and at others,
// moved both ways.
TEST(CanvasLayers, APanDrawsAnewTheDotsAndBoxesWhoseEnginePixelsPart) {
    using tarnel::paint::PanMarks;
    tarnel::paint::probe_engine();
    const QSize device(1200, 32);
    const auto drawn = [&](const QTransform& m, const std::function<void(QPainter&)>& draw) {
        QImage image(device, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setTransform(m);
        draw(painter);
        return image;
    };
    // Whether the pixels drawn after the move are those drawn before it, moved.
    const auto moved_alike = [&](const QImage& before, const QImage& after, int by) {
        for (int y = 0; y < device.height(); ++y) {
            const auto* was = reinterpret_cast<const QRgb*>(before.constScanLine(y));
            const auto* is = reinterpret_cast<const QRgb*>(after.constScanLine(y));
            for (int x = std::max(0, by); x < device.width() + std::min(0, by); ++x)
                if (is[x] != was[x - by]) return false;
        }
        return true;
    };
    // The runs and corners are the canvas's own only where it takes its paths.
    const bool own_dots = tarnel::paint::engine_reproduced(tarnel::paint::FastPath::wide_lines) &&
                          tarnel::paint::engine_reproduced(tarnel::paint::FastPath::solid_blends);
    const bool own_boxes = tarnel::paint::engine_reproduced(tarnel::paint::FastPath::wide_outlines) &&
                           tarnel::paint::engine_reproduced(tarnel::paint::FastPath::one_pixel_outlines);
    const double origin = std::round(300.3 * 1024) / 1024;  // on a 1024th, as layer_origin puts it
    struct Tally {
        int parted = 0, spared = 0;
    };
    Tally dots, boxes;
    // A mark named as the canvas draws it (`known`) and by its bounds alone
    // (`bounded`), drawn by the engine at zoom s before and after a move by `by`.
    const auto check = [&](double s, int by, const std::function<void(PanMarks&)>& known,
                           const std::function<void(PanMarks&)>& bounded, const std::function<void(QPainter&)>& draw,
                           Tally& tally, const std::string& what) {
        const QTransform before(s, 0, 0, s, origin - by, 0), after(s, 0, 0, s, origin, 0);
        const bool moved = moved_alike(drawn(before, draw), drawn(after, draw), by);
        PanMarks by_pixels(after, QPoint(by, 0), QRect(QPoint(0, 0), device), 16);
        PanMarks by_bounds(after, QPoint(by, 0), QRect(QPoint(0, 0), device), 16);
        known(by_pixels);
        bounded(by_bounds);
        EXPECT_TRUE(moved || !by_pixels.rects().empty()) << what << ", zoom " << s << ", by " << by;
        tally.parted += !moved;
        tally.spared += by_pixels.rects().empty() != by_bounds.rects().empty();
    };
    const auto box = [&](double s, int by, const QPointF& first, double device_pen, const std::string& what) {
        const double pen = device_pen / s;
        const QPointF second = first + QPointF(10.2 / s, 7.0 / s);
        check(
            s, by, [&](PanMarks& m) { m.box(first, second, pen); }, [&](PanMarks& m) { m.outline(first, second, pen); },
            [&](QPainter& p) {
                p.setPen(tarnel::paint::pen(QColor(20, 200, 40, 128), pen));
                const QRectF r(first, second);
                p.drawRects(&r, 1);
            },
            boxes, what);
    };
    for (const double s : {405.0 / 1024, 0.7, 1.5})
        for (const int by : {-50, -7, 9, 50})
            for (int k = -6; k <= 6; ++k)
                for (const double place : {0.5, 0.0, 1.0 / 128, 97.0 / 128, 5.0 / 1024})
                    for (const int units : {-3, 0, 2}) {
                        // The mark's device x after the move, about 1024.
                        const double x = 1024 + k * 3 + place + units * std::ldexp(1.0, -42);
                        const QPointF at((x - origin) / s, 12.0 / s);
                        const std::string what = QString("x %1").arg(x, 0, 'f', 14).toStdString();
                        // The cells' dots: 4 screen pixels at ratio 1.5.
                        const double dot = 6.0 / s;
                        check(
                            s, by, [&](PanMarks& m) { m.dot(at, dot, true); }, [&](PanMarks& m) { m.dot(at, dot); },
                            [&](QPainter& p) {
                                p.setPen(tarnel::paint::pen(QColor(200, 30, 40), dot));
                                p.drawPoint(at);
                            },
                            dots, "dot at " + what);
                        // The boxes: one device pixel, 1.5 and 2 (a screen pixel at
                        // ratios 1.5 and 2), their corner or their pen's outer edge at x.
                        for (const double device_pen : {1.0, 1.5, 2.0})
                            for (const bool edge : {false, true})
                                box(s, by, at + QPointF(edge ? device_pen / s / 2 : 0.0, 0.0), device_pen,
                                    "box at " + what);
                    }
    // Boxes of a wide pen whose outer edge lies a rounding from a place the
    // engine's outline rounds at (odd 128ths of a pixel).
    struct Wide {
        double s, device_pen;
        int by;
        double left;
    };
    for (const Wide& w : {Wide{0.7, 2.0, -50, 1030.9891183035713}, Wide{0.7, 1.5, 9, 1039.2034040178569},
                          Wide{0.7, 2.0, 9, 1041.7034040178569}, Wide{405.0 / 1024, 1.5, 50, 1831.6765432098764},
                          Wide{0.7, 2.0, 50, 1043.1319754464284}, Wide{0.7, 1.5, 50, 1050.6319754464284}})
        box(w.s, w.by, QPointF(w.left, 12.0 / w.s), w.device_pen, "wide box");
    // Some marks part: the test can tell a rule that spares them.
    EXPECT_GT(dots.parted, 0);
    EXPECT_GT(boxes.parted, 0);
    // Where the canvas's paths are taken, marks that the bounds alone would
    // draw anew are spared.
    if (own_dots) {
        EXPECT_GT(dots.spared, 0);
    }
    if (own_boxes) {
        EXPECT_GT(boxes.spared, 0);
    }
}

// The marks a step names only where their bounds touch PanMarks's windows
// (near the widget's edges, the uncovered strips and the strips about zero
// and the powers of two) give exactly the tiles that naming every mark
// gives: random marks of every kind near and across powers of two and the
// widget's edges, on and off the places the engine rounds at, at the fit
// and other zooms, ratios 1 to 2, moves of 1 to 60 device pixels along x,
// y and both.
TEST(CanvasLayers, APanNamingOnlyTheMarksInItsWindowsFindsWhatNamingEveryMarkFinds) {
    using tarnel::paint::PanMarks;
    const unsigned first = tarnel::testing::seed_of_run("TARNEL_CANVAS_SEED");
    const int scenes = 150 * std::max(1, tarnel::testing::number_from_environment("TARNEL_CANVAS_SOAK", 1));
    int parting = 0;  // scenes where some mark inside the widget is drawn anew
    for (int k = 0; k < scenes; ++k) {
        const unsigned seed = first + static_cast<unsigned>(k);
        std::mt19937 random(seed);
        const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
        const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        const double ratio = std::array{1.0, 1.25, 1.5, 2.0}[pick(4)];
        const double zoom = std::array{650.0 / 4096, 1080.0 / 8192, 0.7, 0.75, 1.0, 4.0, uniform(0.05, 6.0)}[pick(7)];
        const double s = zoom * ratio;
        const QPointF origin(std::round(uniform(-3000, 3000) * 1024) / 1024, std::round(uniform(-3000, 3000) * 1024) / 1024);
        const QTransform to_device(s, 0, 0, s, origin.x(), origin.y());
        const QRect widget(pick(2) * 7, pick(2) * 3, static_cast<int>(std::round(480 * ratio)),
                           static_cast<int>(std::round(270 * ratio)));
        const int by = 1 + pick(60), along = pick(3);
        const QPoint moved((along != 1) * (pick(2) ? by : -by), (along != 0) * (pick(2) ? by : -by));
        // A device value near a power of two, zero or an edge, on or a few
        // units off a place the engine rounds at, or anywhere; as a painter value.
        const auto value = [&](bool x) {
            const int edge = x ? widget.left() + widget.width() * pick(2) : widget.top() + widget.height() * pick(2);
            double v = pick(4) == 0 ? uniform(-20, 1100)
                       : pick(3) == 0 ? edge + uniform(-70, 70)
                                      : (pick(5) == 0 ? 0.0 : std::ldexp(1.0, pick(11))) + uniform(-70, 70);
            if (pick(2)) v = std::round(v * 128) / 128 + std::ldexp(1.0, -42) * (pick(9) - 4);
            const double u = (v - (x ? origin.x() : origin.y())) / s;
            return pick(3) == 0 ? std::round(u * 64) / 64 : u;
        };
        struct Named {
            std::array<double, 4> bounds;  // painter units, as an index holds them
            QMarginsF reach;               // device pixels beyond them
            std::function<void(PanMarks&)> name;
        };
        std::vector<Named> named;
        for (int m = 0; m < 200; ++m) {
            const QPointF a(value(true), value(false));
            const double length = pick(3) == 0 ? 0.0 : uniform(0, 200) / s;
            const int kind = pick(6);
            const QPointF b = kind == 3 ? a + QPointF(uniform(-1, 1), uniform(-1, 1)) * length
                                        : a + (pick(2) ? QPointF(length, 0) : QPointF(0, length));
            const double pen = std::array{0.0, 1.0 / zoom, 3.0 / zoom, 4.0 / zoom, 2.0 * (1 + pick(4)) / zoom}[pick(5)];
            const std::array<double, 4> bounds{std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()),
                                               std::max(a.y(), b.y())};
            PanMarks probe(to_device, moved, widget, 16);
            const double r = probe.stroke_reach(pen);
            const QMarginsF round(r, r, r, r);
            switch (kind) {
                case 0: named.push_back({bounds, round, [=](PanMarks& p) { p.outline(a, b, pen); }}); break;
                case 1: named.push_back({bounds, round, [=](PanMarks& p) { p.dot(a, pen); }}); break;
                case 2: named.push_back({bounds, round, [=](PanMarks& p) { p.disc(a, pen); }}); break;
                case 3: named.push_back({bounds, round, [=](PanMarks& p) { p.line(a, b, pen); }}); break;
                case 4: named.push_back({bounds, round, [=](PanMarks& p) { p.line(a, b, pen); }}); break;
                default: {
                    // A label of one line from `a`, its glyphs 10 painter units apart,
                    // named as the cells' labels are.
                    const double h = 12.0 / zoom;
                    const QRectF places(a, QSizeF(20.0 / zoom, h));
                    const QRectF ink = places.adjusted(-h, -h, h, h);
                    const bool laid = pick(2);
                    const QMarginsF reach(h * s + PanMarks::kTextReach, h * s + PanMarks::kTextReach,
                                          (ink.right() - a.x()) * s + PanMarks::kTextReach,
                                          (ink.bottom() - a.y()) * s + PanMarks::kTextReach);
                    named.push_back({{a.x(), a.y(), a.x(), a.y()}, reach, [=](PanMarks& p) {
                                         if (!laid) return p.text(places, ink);
                                         tarnel::paint::GlyphLine line;
                                         line.glyphs = {{1, QChar('a'), 0, 0}, {2, QChar('b'), 640, 0}};
                                         if (p.text_may_part(places, ink)) p.text(places, ink, a, std::span(&line, 1));
                                     }});
                }
            }
        }
        PanMarks every(to_device, moved, widget, 16), windowed(to_device, moved, widget, 16);
        for (const Named& n : named) {
            n.name(every);
            const auto windows = windowed.windows(n.reach);
            if (std::any_of(windows.begin(), windows.end(), [&](const PanMarks::Window& w) {
                    return n.bounds[2] >= w[0] && n.bounds[0] <= w[2] && n.bounds[3] >= w[1] && n.bounds[1] <= w[3];
                }))
                n.name(windowed);
        }
        const std::vector<QRect> all = every.rects(), found = windowed.rects();
        parting += std::any_of(all.begin(), all.end(), [&](const QRect& r) {
            return widget.adjusted(20, 20, -20, -20).contains(r) && r.intersects(widget.adjusted(80, 80, -80, -80));
        });
        EXPECT_EQ(found, all) << "TARNEL_CANVAS_SEED=" << seed << ": ratio " << ratio << ", zoom " << zoom
                              << ", moved " << moved.x() << "," << moved.y();
        if (found != all) break;
    }
    // The scenes reach marks that part away from the edges, not only those cut there.
    EXPECT_GT(parting, scenes / 10);
}

// A layer drawn in bands side by side is the layer drawn whole, pixel for
// pixel: cells, labels, lines and evaluation tiles across the bands' edges, at device
// pixel ratios 1 and 2, in every mode of drawing boxes, before and after a
// pan. (Zoomed in past a device pixel per image pixel a layer is drawn whole.)
TEST(CanvasLayers, ALayerDrawnInBandsIsTheLayerDrawnWhole) {
    const auto dense = [](Scene& s, bool editing) {
        std::int64_t id = 1000;
        for (int row = 0; row < 12; ++row)
            for (int col = 0; col < 16; ++col, ++id) {
                const double x = 4 + col * 19.5, y = 3 + row * 16.75;
                auto cell = add_cell(s.p.piece, id, {x, y, x + 9 + col % 3, y + 8 + row % 4}, id % 3 ? "OHC" : "IHC");
                cell->set_line_to_path(std::vector<double>{x + 4, y + 4, 150, 100});
                if (id % 4 == 0) cell->frequency = 1.5 + id * 0.01;
                if (id % 7 == 0) cell->setGroundTruth(true);
            }
        s.p.piece->selected = {1003, 1050, 1101};
        // Tiles across the bands' edges, some of them too small to hold a stroke's inside.
        std::vector<SquareTile> tiles;
        for (int row = 0; row < 9; ++row)
            for (int col = 0; col < 7; ++col) {
                const double side = 38.0 - (row + col) % 5 * 8.5;
                tiles.push_back({8.0 + col * 41.5, 7.0 + row * 20.25, side, side});
            }
        s.p.piece->set_eval_region_boxes(tiles);
        if (editing) s.c->enableEditCellBoxMode();
    };
    for (const double ratio : {1.0, 1.5, 2.0})
        for (const double zoom : {0.5, 1.0, 2.0})
            for (const bool editing : {false, true}) {
                SCOPED_TRACE(testing::Message() << "ratio " << ratio << ", zoom " << zoom << (editing ? ", editing" : ""));
                Scene banded, whole;
                for (Scene* s : {&banded, &whole}) {
                    dense(*s, editing);
                    s->c->scale = zoom;
                }
                whole.c->_most_bands = 1;
                // Four workers, however few the cores, so that the bands really run side by side.
                banded.c->_start_band_workers(4);
                for (int pan = 0; pan < 2; ++pan) {
                    if (pan)
                        for (Scene* s : {&banded, &whole}) s->c->_pixmap_offset += QPointF(-13, -29) / zoom;
                    EXPECT_EQ(max_difference(frame(*banded.c, {ratio}), frame(*whole.c, {ratio})), 0) << "pan " << pan;
                    EXPECT_EQ(colours_of(*banded.c), colours_of(*whole.c));
                }
                // Zoomed out to a device pixel an image pixel or less, the layers are drawn in bands.
                if (zoom * ratio <= 1.0) {
                    EXPECT_GT(banded.c->window_bands.load(), 2);
                }
            }
}

}  // namespace

// A threshold step draws the kept layers anew only where the cells it
// accepted or dropped reach: each step's frame is the frame drawn from
// scratch at the new thresholds, pixel for pixel, with the colours it leaves.
TEST(CanvasLayers, AThresholdStepIsTheFrameDrawnFromScratch) {
    // Cells of many scores, so that each step moves a few in or out: near
    // the corner (labels cut by their box), across the bands' edges, some
    // with long lines to the path.
    const auto scored = [](Scene& s) {
        std::int64_t id = 1000;
        for (int row = 0; row < 10; ++row)
            for (int col = 0; col < 12; ++col, ++id) {
                const double x = 2 + col * 25.5, y = 1 + row * 19.75;
                const double score = 0.3 + static_cast<double>((id * 37) % 120) / 120.0 * 0.65;
                auto cell = std::make_shared<Cell>(id, s.p.piece, score, std::vector<double>{x, y, x + 9, y + 8},
                                                   id % 3 ? "OHC" : "IHC");
                s.p.piece->add_child(cell);
                const bool far = id % 9 == 0;
                cell->set_line_to_path(std::vector<double>{x + 4, y + 4, far ? 150.0 : x + 4, far ? 100.0 : y + 15});
                if (id % 4 == 0) cell->frequency = 1.5 + id * 0.01;
            }
        s.p.piece->selected = {1003, 1050, 1101};
        s.p.piece->set_thresholds({s.p.piece->nms_thr, 0.5});
    };
    // Small steps up and down that move a cell or two, and one that moves many.
    const double steps[] = {0.505, 0.51, 0.52, 0.515, 0.5, 0.49, 0.495, 0.62};
    for (const double ratio : {1.0, 1.5})
        for (const double zoom : {0.5, 2.0})
            for (const bool labels : {false, true}) {
                SCOPED_TRACE(testing::Message() << "ratio " << ratio << ", zoom " << zoom << (labels ? ", labels" : ""));
                Scene stepped;
                scored(stepped);
                stepped.c->scale = zoom;
                stepped.c->setRenderHint(RenderHintDict{true, labels, true, true, true});
                stepped.c->_start_band_workers(4);
                settle(*stepped.c, {ratio});
                int in_parts = 0;
                for (std::size_t k = 0; k < std::size(steps); ++k) {
                    const double thr = steps[k];
                    SCOPED_TRACE(testing::Message() << "threshold " << thr);
                    // The same steps taken without a frame (cells accepted again come last, as drawn).
                    Scene scratch;
                    scored(scratch);
                    scratch.c->scale = zoom;
                    scratch.c->setRenderHint(RenderHintDict{true, labels, true, true, true});
                    for (std::size_t j = 0; j <= k; ++j)
                        scratch.p.piece->set_thresholds({scratch.p.piece->nms_thr, steps[j]});
                    // Another piece's change is a change of the items: the step
                    // is the only change after this frame.
                    settle(*stepped.c, {ratio});
                    stepped.c->under_areas.clear();
                    stepped.p.piece->set_thresholds({stepped.p.piece->nms_thr, thr});
                    const QImage after = frame(*stepped.c, {ratio});
                    settle(*scratch.c, {ratio});
                    EXPECT_EQ(max_difference(after, frame(*scratch.c, {ratio})), 0);
                    EXPECT_EQ(colours_of(*stepped.c), colours_of(*scratch.c));
                    EXPECT_EQ(stepped.p.piece->children.size(), scratch.p.piece->children.size());
                    in_parts += std::any_of(stepped.c->under_areas.begin(), stepped.c->under_areas.end(),
                                            [](const QRectF& a) { return !a.isNull(); });
                }
                // The small steps draw only parts of the layers, some as tiles
                // of bands (zoomed in, a label reaches too much of the widget).
                EXPECT_GE(in_parts, 3);
                if (!labels || zoom < 1.0) {
                    EXPECT_GT(stepped.c->under_in_tiles, 0);
                }
            }
}

// A click that selects a box, in the box edit mode (a corner or an edge
// grabbed) and in the select-cell mode, draws the layer over the aids anew
// only where the boxes whose selection changed reach, and the marks under
// the aids not at all: each frame is the frame drawn from scratch with the
// same selection, pixel for pixel, with the colours it leaves.
TEST(CanvasLayers, AClickThatSelectsABoxIsTheFrameDrawnFromScratch) {
    // Cells 0 to 23 on a grid of 45.5 by 40.25 image pixels: clicks on and
    // beside their corners and edges, some of them grabbing nothing.
    const QPointF clicks[] = {{10, 12}, {70, 28}, {24, 28}, {101.5, 52.25}, {150, 150}, {56, 12.5}, {24, 28}};
    for (const double ratio : {1.0, 1.5})
        for (const double zoom : {0.5, 2.0})
            for (const bool labels : {false, true})
                for (const bool edit : {true, false}) {
                    SCOPED_TRACE(testing::Message() << "ratio " << ratio << ", zoom " << zoom
                                                    << (labels ? ", labels" : "") << (edit ? ", edit" : ", select"));
                    const auto set_up = [&](Scene& s) {
                        s.c->scale = zoom;
                        s.c->setRenderHint(RenderHintDict{true, labels, true, true, true});
                        if (edit)
                            s.c->enableEditCellBoxMode();
                        else
                            s.c->enableSelectBoxMode();
                    };
                    Scene clicked;
                    set_up(clicked);
                    clicked.c->_start_band_workers(4);
                    settle(*clicked.c, {ratio});
                    Mouse mouse(*clicked.c);
                    int in_parts = 0, changed = 0;
                    for (const QPointF& at : clicks) {
                        SCOPED_TRACE(testing::Message() << "click at " << at.x() << "," << at.y());
                        // The last scene drawn from scratch, gone, is a change of the
                        // items: the click is the only change after this frame.
                        settle(*clicked.c, {ratio});
                        const std::vector<std::int64_t> before = clicked.p.piece->selected;
                        const int under = clicked.c->under;
                        clicked.c->box_areas.clear();
                        mouse.click(clicked.c->to_widget(at));
                        const QImage after = frame(*clicked.c, {ratio});
                        Scene scratch;
                        set_up(scratch);
                        scratch.p.piece->selected = clicked.p.piece->selected;
                        settle(*scratch.c, {ratio});
                        EXPECT_EQ(max_difference(after, frame(*scratch.c, {ratio})), 0);
                        EXPECT_EQ(colours_of(*clicked.c), colours_of(*scratch.c));
                        if (clicked.p.piece->selected == before) continue;
                        ++changed;
                        EXPECT_EQ(clicked.c->under, under) << "the marks under the aids show no selection";
                        // Drawn only in parts: less than half the widget (a layer
                        // drawn whole covers it all, in bands or at once).
                        double drawn = 0.0;
                        for (const QRectF& a : clicked.c->box_areas)
                            drawn += a.isNull() ? HUGE_VAL : a.width() * a.height();
                        const double widget = clicked.c->width() * clicked.c->height() / (zoom * zoom);
                        in_parts += drawn < widget / 2;
                    }
                    // Zoomed out, a click reaches farther and grabs the same earliest cell more often.
                    EXPECT_GE(changed, 3);
                    EXPECT_EQ(in_parts, changed);
                }
}

// The tiles a rectangle touches, given back as rectangles covering exactly them.
TEST(CanvasLayers, MarkedTilesComeBackAsTheirRectangles) {
    struct Case {
        const char* name;
        std::vector<QRect> marked;
        std::vector<QRect> expected;
    };
    const QRect area(5, 3, 100, 70);  // tiles of 32: four columns (the last 4 wide), three rows (the last 6 high)
    const Case cases[] = {
        {"none", {}, {}},
        {"inside one tile", {QRect(10, 10, 3, 3)}, {QRect(5, 3, 32, 32)}},
        {"across two columns", {QRect(30, 10, 20, 3)}, {QRect(5, 3, 64, 32)}},
        {"a column down", {QRect(40, 0, 2, 200)}, {QRect(37, 3, 32, 70)}},
        {"outside", {QRect(200, 200, 5, 5)}, {}},
        {"the last, cut to the area", {QRect(104, 72, 1, 1)}, {QRect(101, 67, 4, 6)}},
        {"two runs, one grown down", {QRect(5, 3, 1, 40), QRect(80, 3, 1, 1)},
         {QRect(69, 3, 32, 32), QRect(5, 3, 32, 64)}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        tarnel::paint::TileMarks tiles(area, 32);
        for (const QRect& r : k.marked) tiles.mark(r);
        const std::vector<QRect> got = tiles.rects();
        EXPECT_EQ(got, k.expected);
    }
}

// Whether a rectangle touches a marked tile, and the share marked, each tile
// counted once however often it is marked.
TEST(CanvasLayers, ARectangleTouchesTheTilesMarked) {
    tarnel::paint::TileMarks tiles(QRect(0, 0, 64, 64), 16);
    tiles.mark(QRect(0, 0, 20, 20));  // four tiles: columns and rows 0 and 1
    tiles.mark(QRect(10, 10, 10, 10));
    EXPECT_DOUBLE_EQ(tiles.share(), 4.0 / 16.0);
    const struct {
        const char* name;
        QRect probe;
        bool touches;
    } cases[] = {
        {"within a marked tile", QRect(15, 15, 1, 1), true},
        {"beside the marked tiles, in one unmarked", QRect(32, 0, 5, 5), false},
        {"from the last marked pixel on", QRect(31, 31, 10, 10), true},
        {"outside the area", QRect(-10, -10, 5, 5), false},
        {"across unmarked tiles only", QRect(20, 40, 40, 20), false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(tiles.touches(k.probe), k.touches);
    }
}
