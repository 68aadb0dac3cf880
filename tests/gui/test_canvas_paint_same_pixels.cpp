// The canvas's faster drawing paths leave every pixel as the plain painter
// calls they replace would: each case draws a frame with the canvas's layer
// and with a reference layer made of those plain calls, and compares the
// two grabs pixel for pixel.
#include <gtest/gtest.h>

#include <QImage>

#include "gui/canvas_label_cache.h"
#include "gui/canvas_paint_support.h"
#include "tests/gui/paint_fixtures.h"

using namespace canvas_test;
using tarnel::paint::pen;
using tarnel::paint::screen_px;

namespace {

// The diagnostic labels as one drawText call each.
class ReferenceLabels : public PieceViewerWidget {
protected:
    void _paint_cell_diagnostic() override {
        const QPen ohc_pen = pen(ohc_color, screen_px(4.0, scale));
        const QPen ihc_pen = pen(ihc_color, screen_px(4.0, scale));
        painter->setFont(tarnel::paint::screen_font(scale));
        for (const Cell* cell : tarnel::paint::cells_of(active_piece->children)) {
            if (!cell->is_visible(getCurrentWindowCoords())) continue;
            auto [cx, cy] = cell->get_cell_center();
            cx += _pixmap_offset.x();
            cy += _pixmap_offset.y();
            painter->setPen(cell->type == "OHC" ? ohc_pen : ihc_pen);
            painter->drawPoint(QPointF(cx, cy));
            painter->drawText(tarnel::paint::diagnostic_label_rect(cx, cy),
                              QString::fromStdString(tarnel::paint::diagnostic_label_text(*cell)));
        }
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

}  // namespace
