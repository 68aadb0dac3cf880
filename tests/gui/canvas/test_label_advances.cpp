// Label lines placed from the font's advances against the same lines laid
// out by the text engine at the same size.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <cmath>
#include <iterator>
#include <memory_resource>
#include <random>
#include <string>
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

// A label's lines as one text, apart by '\n'.
std::string text_of(const QStringList& label) { return label.join('\n').toStdString(); }

// The lines placed against the lines laid out: every glyph where the engine
// puts it, the same glyphs, the same room.
void expect_laid_out(const std::pmr::vector<GlyphLine>& placed, const tarnel::paint::LabelLines& room,
                     const Laid& expected, const QFont& font, const QStringList& label) {
    SCOPED_TRACE(label.join('|').toStdString());
    EXPECT_EQ(room.width, expected.width);
    EXPECT_EQ(room.height, expected.height);
    EXPECT_EQ(room.margin, QFontMetricsF(font).height());
    ASSERT_EQ(placed.size(), expected.lines.size());
    for (std::size_t k = 0; k < placed.size(); ++k) {
        EXPECT_EQ(placed[k].x, expected.lines[k].x);
        EXPECT_EQ(placed[k].y, expected.lines[k].y) << "line " << k;
        ASSERT_EQ(placed[k].glyphs.size(), expected.lines[k].glyphs.size()) << "line " << k;
        for (std::size_t i = 0; i < placed[k].glyphs.size(); ++i) {
            EXPECT_EQ(placed[k].glyphs[i].index, expected.lines[k].glyphs[i].index);
            EXPECT_EQ(placed[k].glyphs[i].ch, expected.lines[k].glyphs[i].ch);
            EXPECT_EQ(placed[k].glyphs[i].x, expected.lines[k].glyphs[i].x) << "line " << k << " glyph " << i;
            EXPECT_EQ(placed[k].glyphs[i].y, expected.lines[k].glyphs[i].y);
        }
    }
}

}  // namespace

// Labels made of characters learnt in a random order, at random zooms and
// fonts in a random sequence, kerned pairs among them ("O." and "-O" are
// kerned in the usual fonts): placed from the probe's advances, each line as
// the engine lays it out, and lines shaped at one zoom placed again at
// another alike; a label with a character not yet learnt is not placed until
// it is learnt. The probe is kept for a font and the characters learnt, so
// the sequence tries it against fresh layouts after every change of either.
TEST(LabelAdvances, PlacesLinesAsTheEngineLaysThemOut) {
    const unsigned seed = tarnel::testing::seed_of_run("TARNEL_CANVAS_SEED");
    SCOPED_TRACE(testing::Message() << "TARNEL_CANVAS_SEED=" << seed);
    std::mt19937 random(seed);
    const std::vector<QStringList> fixed = {{" ID:1234", " OHC", " 12.50kHz"},
                                            {" ID:98760", " IHC", " -1.00kHz"},
                                            {" ID:5", " O.O-H.:", " 0.07kHz"},
                                            {" -O.:", " HO", " 7"},
                                            {" AVATAR", " To.Wy", " LT"}};
    const QString chars = QStringLiteral(" ID:-.0123456789kHzOCAVTWyLo");
    const auto random_label = [&] {
        QStringList label;
        for (int k = 0, lines = 1 + static_cast<int>(random() % 3); k < lines; ++k) {
            QString line;
            for (int n = 1 + static_cast<int>(random() % 9); n > 0; --n)
                line += chars[static_cast<qsizetype>(random() % static_cast<unsigned>(chars.size()))];
            // A label's lines end in a character the engine shows alone:
            // each ends in the kilohertz, the type or the id.
            line += chars[1 + static_cast<qsizetype>(random() % static_cast<unsigned>(chars.size() - 1))];
            label.push_back(line);
        }
        return label;
    };
    const QString families[] = {QFont().family(), QStringLiteral("DejaVu Serif"), QStringLiteral("Monospace")};
    const double scales[] = {0.26, 0.2613, 0.137, 0.5, 1.7, 4.0, 12.5, 1080.0 / 16384.0};
    tarnel::paint::GlyphAdvances advances;
    std::pmr::unsynchronized_pool_resource memory;
    std::pmr::vector<GlyphLine> shaped_before(&memory);
    QFont font_before;
    int font_id = 0;
    for (int step = 0; step < 60; ++step) {
        QFont font = tarnel::paint::screen_font(scales[random() % std::size(scales)]);
        if (random() % 4 == 0) font.setFamily(families[random() % std::size(families)]);
        SCOPED_TRACE(testing::Message() << "step " << step << " " << font.toString().toStdString());
        const QStringList label = random() % 3 == 0 ? fixed[random() % fixed.size()] : random_label();
        const std::string text = text_of(label);
        // Sometimes placed before its characters are learnt: only where all
        // were. The first label is learnt first: no probe is ready before
        // any character is learnt.
        const bool learn_first = random() % 4 != 0 || step == 0;
        if (learn_first) {
            ASSERT_TRUE(advances.learn(text));
        }
        ASSERT_TRUE(advances.ready(font, ++font_id, QPoint(96, 96)));
        std::pmr::vector<GlyphLine> placed(&memory);
        std::optional<tarnel::paint::LabelLines> room = advances.lines_of(text, placed, &memory);
        if (!learn_first && !room) {
            EXPECT_TRUE(placed.empty());
            ASSERT_TRUE(advances.learn(text));
            ASSERT_TRUE(advances.ready(font, font_id, QPoint(96, 96)));
            room = advances.lines_of(text, placed, &memory);
        }
        ASSERT_TRUE(room) << text;
        const Laid expected = laid_out(label, font);
        expect_laid_out(placed, *room, expected, font, label);
        // The lines shaped for the label before, placed again in this font.
        if (!shaped_before.empty() && font.family() == font_before.family()) {
            const QStringList before = [&] {
                QStringList lines;
                for (const GlyphLine& line : shaped_before) {
                    QString s;
                    for (const GlyphLine::Glyph& g : line.glyphs) s += g.ch;
                    lines.push_back(s);
                }
                return lines;
            }();
            const std::optional<tarnel::paint::LabelLines> again = advances.place(shaped_before);
            ASSERT_TRUE(again);
            expect_laid_out(shaped_before, *again, laid_out(before, font), font, before);
        }
        shaped_before = std::move(placed);
        font_before = font;
    }
}

// A character beyond plain text is not learnt, and leaves its label to the
// engine; lines whose glyphs are not the ones the probe showed (shaped in a
// font that shows others) are not placed, and stay as they were.
TEST(LabelAdvances, AnUnsureGlyphLeavesTheLabelToTheEngine) {
    const QFont font = tarnel::paint::screen_font(0.5);
    tarnel::paint::GlyphAdvances advances;
    EXPECT_FALSE(advances.learn("\xc3\xa9"));
    ASSERT_TRUE(advances.learn(" ID:1"));
    ASSERT_TRUE(advances.ready(font, 1, QPoint(96, 96)));
    std::pmr::vector<GlyphLine> lines;
    ASSERT_TRUE(advances.lines_of(" ID:1", lines, std::pmr::get_default_resource()));
    EXPECT_FALSE(advances.lines_of(" ID:1\xc3\xa9", lines, std::pmr::get_default_resource()));
    EXPECT_TRUE(lines.empty());
    std::vector<GlyphLine> other = laid_out({" ID:1"}, font).lines;
    other[0].glyphs[1].index += 1;
    const std::vector<GlyphLine> before = other;
    other[0].y += 5;
    EXPECT_FALSE(advances.place(other));
    EXPECT_EQ(other[0].y, before[0].y + 5);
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
