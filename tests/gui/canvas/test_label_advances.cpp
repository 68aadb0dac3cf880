// Label lines placed from their glyphs' advances against the same lines laid
// out by the text engine at the same size.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <cmath>
#include <iterator>
#include <random>
#include <vector>

#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/label_advances.h"
#include "gui/canvas/label_glyphs.h"
#include "tests/support/run_seed.h"

namespace {

using tarnel::paint::GlyphLine;

// The lines of `label` laid out one under the other as the label cache lays
// them out, as their glyphs' places, and the room they take.
struct Laid {
    std::vector<GlyphLine> lines;
    double width = 0, height = 0;
};
Laid laid_out(const QStringList& label, const QFont& font) {
    Laid out;
    const double leading = QFontMetricsF(font).leading();
    double height = -leading;
    for (const QString& text : label) {
        height = std::ceil(height + leading);
        const auto layout = tarnel::paint::one_line(text, font);
        QTextLine line = layout->lineAt(0);
        std::optional<GlyphLine> glyphs = tarnel::paint::glyph_line(line, text);
        EXPECT_TRUE(glyphs) << text.toStdString();
        if (!glyphs) return out;
        glyphs->y += static_cast<int>(height) * 64;
        out.lines.push_back(*glyphs);
        height += line.ascent() + line.descent();
        out.width = std::max(out.width, line.naturalTextWidth());
    }
    out.height = height;
    return out;
}

}  // namespace

// Lines learnt at one zoom and placed at others, kerned pairs among them
// ("O." and "-O" are kerned in the usual fonts): every glyph where the
// engine puts it, and the same room; a pair never learnt places nothing.
TEST(LabelAdvances, PlacesLinesAsTheEngineLaysThemOut) {
    const std::vector<QStringList> labels = {
        {" ID:1234", " OHC", " 12.50kHz"}, {" ID:98760", " IHC", " -1.00kHz"},
        {" ID:5", " O.O-H.:", " 0.07kHz"}, {" -O.:", " HO", " 7"}};
    tarnel::paint::GlyphAdvances advances;
    const QFont learnt_in = tarnel::paint::screen_font(0.26);
    for (const QStringList& label : labels)
        for (const GlyphLine& line : laid_out(label, learnt_in).lines) advances.learn(line);
    int font_id = 0;
    for (const double scale : {0.26, 0.2613, 0.137, 0.5, 1.7, 4.0, 12.5}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        const QFont font = tarnel::paint::screen_font(scale);
        ASSERT_TRUE(advances.ready(font, ++font_id, QPoint(96, 96)));
        for (const QStringList& label : labels) {
            const Laid expected = laid_out(label, font);
            std::vector<GlyphLine> placed = laid_out(label, learnt_in).lines;
            const std::optional<tarnel::paint::LabelLines> room = advances.place(placed);
            ASSERT_TRUE(room) << label.join('|').toStdString();
            EXPECT_EQ(room->width, expected.width);
            EXPECT_EQ(room->height, expected.height);
            EXPECT_EQ(room->margin, QFontMetricsF(font).height());
            ASSERT_EQ(placed.size(), expected.lines.size());
            for (std::size_t k = 0; k < placed.size(); ++k) {
                EXPECT_EQ(placed[k].x, expected.lines[k].x);
                EXPECT_EQ(placed[k].y, expected.lines[k].y) << "line " << k;
                for (std::size_t i = 0; i < placed[k].glyphs.size(); ++i) {
                    EXPECT_EQ(placed[k].glyphs[i].index, expected.lines[k].glyphs[i].index);
                    EXPECT_EQ(placed[k].glyphs[i].x, expected.lines[k].glyphs[i].x)
                        << label[static_cast<int>(k)].toStdString() << " glyph " << i;
                    EXPECT_EQ(placed[k].glyphs[i].y, expected.lines[k].glyphs[i].y);
                }
            }
        }
        std::vector<GlyphLine> unknown = laid_out({" ID:12", " zz"}, learnt_in).lines;
        const std::vector<GlyphLine> before = unknown;
        EXPECT_FALSE(advances.place(unknown));
        EXPECT_EQ(unknown[0].y, before[0].y);
    }
}

// A character shown as two glyphs in two lines, or one beyond plain text,
// leaves every line to the engine.
TEST(LabelAdvances, AnUnsureGlyphLeavesLinesToTheEngine) {
    const QFont font = tarnel::paint::screen_font(0.5);
    GlyphLine line = laid_out({" ID:1"}, font).lines[0];
    {
        tarnel::paint::GlyphAdvances advances;
        advances.learn(line);
        ASSERT_TRUE(advances.ready(font, 1, QPoint(96, 96)));
        GlyphLine other = line;
        other.glyphs[1].index += 1;
        advances.learn(other);
        EXPECT_FALSE(advances.ready(font, 1, QPoint(96, 96)));
    }
    {
        tarnel::paint::GlyphAdvances advances;
        GlyphLine wide = line;
        wide.glyphs[2].ch = QChar(0x00e9);
        advances.learn(wide);
        EXPECT_FALSE(advances.ready(font, 1, QPoint(96, 96)));
    }
}

// A run's glyphs mapped inline under a scale with a move, against the
// transform moved to the run's first glyph and mapping each glyph: the same
// 26.6 places for zooms of few and of many bits, at any origin.
TEST(LabelAdvances, RunPlacesMapGlyphsAsTheMovedTransform) {
    const unsigned seed = tarnel::testing::seed_of_run("TARNEL_CANVAS_SEED");
    SCOPED_TRACE(testing::Message() << "TARNEL_CANVAS_SEED=" << seed);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> zoom(0.01, 4.0), origin(-5000.0, 5000.0);
    std::uniform_int_distribution<int> item(-64 * 40000, 64 * 40000), step(0, 64 * 400);
    const double round_zooms[] = {0.5, 0.25, 1.0, 2.0, 1080.0 / 16384.0, 1.0 / 3.0};
    for (int k = 0; k < 2000; ++k) {
        // Zooms of few bits at origins on 1024ths put many places on a 64th
        // exactly, where any other rounding of the sums shows.
        const bool round = k % 2 == 0;
        const double s = round ? round_zooms[k / 2 % std::size(round_zooms)] : zoom(random);
        const auto origin_of = [&] {
            const double o = origin(random);
            return k % 8 == 2 ? 0.0 : round ? std::round(o * 1024.0) / 1024.0 : o;
        };
        const double dx = origin_of(), dy = origin_of();
        const QTransform matrix(s, 0.0, 0.0, s, dx, dy);
        const QPoint at(item(random), item(random));
        QTransform moved = matrix;
        moved.translate(at.x() / 64.0, at.y() / 64.0);
        const tarnel::paint::RunPlaces places(matrix, at);
        for (int g = 0; g < 4; ++g) {
            const int x = step(random), y = g == 0 ? 0 : step(random) - 64 * 200;
            const QPointF mapped = QPointF(x / 64.0, y / 64.0) * moved;
            const auto [fx, fy] = places(x, y);
            ASSERT_EQ(fx, tarnel::paint::fixed_of(mapped.x())) << s << " " << matrix.dx() << " " << at.x() << " " << x;
            ASSERT_EQ(fy, tarnel::paint::fixed_of(mapped.y())) << s << " " << matrix.dy() << " " << at.y() << " " << y;
        }
    }
}
