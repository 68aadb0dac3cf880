#pragma once
// Label lines placed without laying them out. Which glyphs a line of a label
// shows does not change with the font's size; where they lie does. The text
// engine puts each glyph one advance past the one before, an advance that
// may depend on the glyph after it (kerning). So a line shaped once is placed
// at any size from the advance of every pair of glyphs the labels hold, read
// off one probe line holding every such pair, laid out at that size: a new
// zoom lays out one probe, not 20,000 labels.
#include <QChar>
#include <QFont>
#include <QPoint>
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gui/canvas/label_glyphs.h"

namespace tarnel::paint {

// Where a label's lines go and how much room they take, in painter units.
struct LabelLines {
    double width = 0, height = 0;  // of the lines
    double margin = 0;             // a line's height in the font
};

class GlyphAdvances {
public:
    // Takes in a line the engine shaped: its glyph for each character and
    // each pair of characters side by side. A character shown by two glyphs
    // in two lines leaves every line to the engine from then on.
    void learn(const GlyphLine& line);

    // Whether lines can be placed in `font` (whose generation is `font_id`,
    // a painter's font, sized for its device's logical resolution `dpi`):
    // the probe is laid out once per font and per pairs learnt, and lines are
    // placed from it only where it showed each character as its one glyph,
    // in one run of one font, each pair's advance the same wherever it stood.
    bool ready(const QFont& font, int font_id, QPoint dpi);

    // Places the glyphs of `lines` (lines of one label, shaped in any size of
    // the font) as the label cache lays them out in the font `ready` was
    // last true for, one under the other from the top; none where a pair or
    // a last character was never learnt (`lines` is then unchanged).
    std::optional<LabelLines> place(std::span<GlyphLine> lines) const;

private:
    static constexpr int kChars = 128;  // labels are plain text
    using Row = std::array<int, kChars + 1>;  // advance before each next character, and at the end
    static constexpr int kUnknown = -0x7fffffff;
    bool poisoned_ = false;
    std::array<std::uint32_t, kChars> glyph_{};
    std::bitset<kChars> has_glyph_;
    std::vector<std::bitset<kChars + 1>> pairs_ = std::vector<std::bitset<kChars + 1>>(kChars);
    int learnt_ = 0;  // grows with every pair or end learnt

    // The probe's findings, for the font of `font_id_` and the pairs of `probed_`.
    int font_id_ = -1, probed_ = -1;
    QPoint dpi_;
    bool usable_ = false;
    std::vector<Row> advance_ = std::vector<Row>(kChars);
    int baseline_ = 0;  // 26.6, below a line's top
    double ascent_ = 0, descent_ = 0, leading_ = 0, height_ = 0;
    bool probe(const QFont& font);
};

}  // namespace tarnel::paint
