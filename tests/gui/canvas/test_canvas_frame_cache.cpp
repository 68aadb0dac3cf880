// The canvas keeps its last frame and puts it back on repaints that would
// draw it again: after any change of what a frame shows, the next frame is
// drawn anew and has the pixels of a frame drawn without the kept one.
#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <functional>

#include "gui/canvas/canvas_frame_cache.h"
#include "tests/gui/canvas/paint_fixtures.h"

using namespace canvas_test;

namespace {

// A canvas that counts the frames it draws layer by layer.
class CountingFrames : public PieceViewerWidget {
public:
    int drawn = 0;

protected:
    void _paint_pixmap() override {
        ++drawn;
        PieceViewerWidget::_paint_pixmap();
    }
};

QImage frame(PieceViewerWidget& c, QRgb under = qRgb(30, 40, 50)) {
    QImage image(c.size() + QSize(20, 10), QImage::Format_ARGB32_Premultiplied);
    image.fill(under);
    c.render(&image, QPoint(7, 3));
    return image;
}

// Frames of an unchanged view until the canvas keeps one: the first frame
// after a change of style leaves other colours behind than it found.
void settle(PieceViewerWidget& c) {
    for (int k = 0; k < 4; ++k) frame(c);
}

struct Scene {
    PieceOnCochlea p{200, 320};
    PieceOnCochlea other{200, 320, 1};
    CountingFrames c;

    Scene() {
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
        show_at(c, p.piece, 2.0, QPointF(-3.5, -2.25), QSize(300, 200));
        c.setRenderHint(RenderHintDict{true, true, true, true, true});
    }
};

Cell& cell(Scene& s, std::int64_t id) { return static_cast<Cell&>(*s.p.piece->children.at(id)); }

TEST(CanvasFrameCache, AnyChangeDrawsTheFrameAnew) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> change;
    };
    const Case cases[] = {
        {"a cell added",
         [](Scene& s) {
             add_cell(s.p.piece, 50, {100, 100, 120, 118}, "IHC");
         }},
        {"a cell removed", [](Scene& s) { s.p.piece->children.erase(3); }},
        {"a cell moved", [](Scene& s) { cell(s, 1).bbox[0] += 3.0; }},
        {"the cells a threshold passes",
         [](Scene& s) {
             auto kept = s.p.piece->children;
             s.p.piece->children.clear();
             for (const auto& [id, child] : kept)
                 if (id % 2) s.p.piece->children.insert_or_assign(id, child);
         }},
        {"a cell's type", [](Scene& s) { cell(s, 1).type = "IHC"; }},
        {"a cell's frequency", [](Scene& s) { cell(s, 6).frequency = 9.25; }},
        {"a cell's line to the path", [](Scene& s) { cell(s, 7).clear_line_to_path(); }},
        {"a ground-truth mark", [](Scene& s) { cell(s, 8).setGroundTruth(true); }},
        {"the selection",
         [](Scene& s) {
             s.p.piece->selected = {1, 9};
         }},
        {"a synapse moved", [](Scene& s) { static_cast<Synapse&>(*s.p.piece->children.at(100)).pos1[0] += 4.0; }},
        {"the pointer over the canvas (cross-hair)",
         [](Scene& s) {
             s.c.enableAnnotateCellBoxMode();
             s.c.mouse_position = QPointF(40, 50);
             settle(s.c);
             s.c.mouse_position = QPointF(41, 50);
         }},
        {"a mode's overlay (edit handles)", [](Scene& s) { s.c.enableEditCellBoxMode(); }},
        {"a box being drawn",
         [](Scene& s) {
             s.c._cell_box_corner_0 = QPointF(20, 20);
             s.c._cell_box_corner_1 = QPointF(60, 70);
             s.c.annotate_cell_box_mode = true;
         }},
        {"the live boxes",
         [](Scene& s) {
             s.c.live_eval_mode = true;
             s.p.piece->set_live_children({std::make_shared<Cell>(
                 200, s.p.piece, 0.9, tarnel::Coords<4>(std::vector<double>{30, 30, 50, 52}), "OHC")});
         }},
        {"the evaluation tiles",
         [](Scene& s) {
             s.p.piece->set_eval_region_boxes({{5, 5, 32, 32}});
         }},
        {"the frequency path", [](Scene& s) { (*s.p.piece->freq_path)[1][1] += 6.0; }},
        {"the style",
         [](Scene& s) {
             RenderStyleDict style;
             style.ohc_color = "#00ff00";
             style.ohc_stroke = 2;
             s.c.setRenderParams(style);
         }},
        {"a transparency", [](Scene& s) { s.c.ohc_transparency = 200; }},
        {"the hints",
         [](Scene& s) {
             s.c.setRenderHint(RenderHintDict{true, false, true, false, true});
         }},
        {"the piece", [](Scene& s) { s.c.setActivePiece(s.other.piece); }},
        {"the zoom", [](Scene& s) { s.c.scale = 2.5; }},
        {"the pan", [](Scene& s) { s.c._pixmap_offset += QPointF(1.0, 0.0); }},
        {"the widget's size", [](Scene& s) { s.c.resize(280, 210); }},
        {"the evaluation window",
         [](Scene& s) {
             s.c.setEvalWindow({10, 10, 40, 40});
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Scene s;
        settle(s.c);
        const int before = s.c.drawn;
        const QImage kept = frame(s.c);
        ASSERT_EQ(s.c.drawn, before) << "the repaint puts the kept frame back";
        k.change(s);
        const int drawn = s.c.drawn;
        const auto colours = std::make_tuple(s.c.ihc_color, s.c.ohc_color, s.c.eval_region_color);
        const QImage after = frame(s.c);
        EXPECT_EQ(s.c.drawn, drawn + 1) << "drawn anew";
        std::tie(s.c.ihc_color, s.c.ohc_color, s.c.eval_region_color) = colours;
        s.c._frame_cache.reset();
        const QImage fresh = frame(s.c);
        EXPECT_TRUE(after == fresh);
        EXPECT_FALSE(after == kept) << "the change shows";
    }
}

// The colours held and the pixels under the frame are part of what it is
// drawn from; the kept frame leaves the colours as its layers left them.
TEST(CanvasFrameCache, PixelsUnderTheFrameAndLastingColours) {
    Scene s;
    settle(s.c);
    const auto colours = std::make_tuple(s.c.ihc_color, s.c.ohc_color, s.c.eval_region_color);
    // The colours held are part of what a frame is drawn from.
    s.c.ohc_color.setAlpha(7);
    int drawn = s.c.drawn;
    frame(s.c);
    EXPECT_EQ(s.c.drawn, drawn + 1);
    // The kept frame leaves them as its layers left them.
    settle(s.c);
    s.c.ihc_color.setAlpha(255);
    std::tie(s.c.ihc_color, s.c.ohc_color, s.c.eval_region_color) = colours;
    drawn = s.c.drawn;
    frame(s.c);
    ASSERT_EQ(s.c.drawn, drawn);
    EXPECT_EQ(std::make_tuple(s.c.ihc_color, s.c.ohc_color, s.c.eval_region_color), colours);

    // Another background under the frame (the pixels the frame finds).
    QPalette palette = s.c.palette();
    palette.setColor(QPalette::Window, QColor(200, 10, 10));
    s.c.setPalette(palette);
    const QImage other = frame(s.c);
    EXPECT_EQ(s.c.drawn, drawn + 1);
    s.c._frame_cache.reset();
    EXPECT_TRUE(other == frame(s.c));
}

}  // namespace
