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
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <utility>

#include "tests/gui/canvas/mouse_fixtures.h"
#include "tests/gui/canvas/paint_fixtures.h"
#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/engine_reproduced.h"
#include "gui/canvas/layer_bands.h"
#include "gui/canvas/tile_marks.h"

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
    // null where the layer is drawn whole.
    std::vector<QRectF> under_areas;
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
        if (!band || band->area.isNull() || band->area.top() == 0.0) count(over);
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

// A pan draws the kept layers whole: the frame is the one drawn from
// scratch at that pan, pixel for pixel, with the colours it leaves.
TEST(CanvasLayers, APanIsTheFrameDrawnFromScratch) {
    struct Case {
        const char* name;
        QPointF pan;  // widget pixels
        bool labels;
    };
    const Case cases[] = {
        {"right", {6, 0}, false},          {"left and up", {-9, -4}, true}, {"down, labels", {0, 5}, true},
        {"up, path leaving", {0, -31}, true}, {"far", {120, 90}, true},   {"past the widget", {-350, 0}, true},
        {"part of a device pixel", {0.3, -0.7}, true},
    };
    for (const double ratio : {1.0, 1.5, 2.0})
        for (const auto& k : cases) {
            SCOPED_TRACE(testing::Message() << k.name << ", ratio " << ratio);
            Scene moved, scratch;
            for (Scene* s : {&moved, &scratch}) s->c->setRenderHint(RenderHintDict{true, k.labels, true, true, true});
            settle(*moved.c, {ratio});
            moved.c->under_areas.clear();
            for (Scene* s : {&moved, &scratch}) s->c->_pixmap_offset += k.pan / s->c->scale;
            const QImage after = frame(*moved.c, {ratio});
            settle(*scratch.c, {ratio});
            EXPECT_EQ(max_difference(after, frame(*scratch.c, {ratio})), 0);
            EXPECT_EQ(colours_of(*moved.c), colours_of(*scratch.c));
            ASSERT_FALSE(moved.c->under_areas.empty());
            for (const QRectF& area : moved.c->under_areas) EXPECT_TRUE(area.isNull());
        }
}

// A path through a row of a grid of 36 on a 1024-pixel image lies where
// the doubles hold it only nearly; zoomed to fit 240 pixels at ratio 1.25,
// its 2-pixel pen ends on a device pixel's centre, at row 257.5. Panned up
// across row 256, where the doubles halve their precision, the engine maps
// it to the other side of that centre: the panned frame is still the one
// drawn from scratch, whose path is a row thinner.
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
    // with long lines to the path. The widget is wide enough that a step
    // moving a few labelled cells zoomed out reaches too few of its tiles to
    // draw the layers whole, and more than a few runs of them.
    const auto scored = [](Scene& s) {
        s.c->resize(400, 260);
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
