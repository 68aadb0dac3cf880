#pragma once
// Label lines placed without laying them out. The labels are plain text: the
// text engine shows each of their characters as one glyph of the font and
// puts each glyph one advance past the one before, an advance that may depend
// on the glyph after it (kerning). So the characters the labels hold are
// laid out once per font and size, every pair of them side by side in one
// probe line and each alone as a line's last, and a label's lines are placed
// from the glyphs and advances read off it: a label costs a few table
// look-ups, not a layout; a new zoom lays out one probe, not 20,000 labels.
#include <QChar>
#include <QFont>
#include <QPoint>
#include <array>
#include <bitset>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <span>
#include <string_view>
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
    // Takes in the characters of a label's text (lines apart by '\n'), for
    // the probes from then on: false where one is not plain text (such a
    // label is left to the engine).
    bool learn(std::string_view text);

    // Whether lines can be placed in `font` (whose generation is `font_id`,
    // a painter's font, sized for its device's logical resolution `dpi`):
    // the probe is laid out once per font and per characters learnt, and
    // lines are placed from it only where it showed each character as its
    // one glyph, the same wherever it stood, in one run of one font, each
    // pair's advance the same wherever it stood.
    bool ready(const QFont& font, int font_id, QPoint dpi);

    // The lines of `text` (apart by '\n') as glyphs placed as `place` places
    // them, in `memory`; none where a character was not learnt or the probe
    // did not show it as one glyph (the label is then laid out).
    std::optional<LabelLines> lines_of(std::string_view text, std::pmr::vector<GlyphLine>& out,
                                       std::pmr::memory_resource* memory) const;

    // The same lines in the first `count` lines of `room`, whose lines and
    // their glyphs' room are kept from label to label: a label drawn as it
    // is placed makes nothing.
    std::optional<LabelLines> lines_into(std::string_view text, std::vector<GlyphLine>& room,
                                         std::size_t& count) const;

    // Places the glyphs of `lines` (lines of one label, shaped in any size of
    // the font) as the label cache lays them out in the font `ready` was
    // last true for, one under the other from the top; none where a
    // character, pair or last character is not known, or a glyph is not the
    // one the probe showed (lines shaped in a font that shows another:
    // `lines` is then unchanged).
    std::optional<LabelLines> place(std::span<GlyphLine> lines) const;

private:
    static constexpr int kChars = 128;  // labels are plain text
    // The most characters probed: their pairs lie on one line the engine
    // shapes as one piece.
    static constexpr int kMostChars = 40;
    using Row = std::array<int, kChars + 1>;  // advance before each next character, and at the end
    static constexpr int kUnknown = -0x7fffffff;
    static constexpr std::uint32_t kNoGlyph = ~std::uint32_t(0);
    std::bitset<kChars> learnt_chars_;
    int learnt_ = 0;  // grows with every character learnt

    // The probe's findings, for the font of `font_id_` and the characters of `probed_`.
    int font_id_ = -1, probed_ = -1;
    QPoint dpi_;
    bool usable_ = false;
    std::bitset<kChars> shown_;  // the characters it showed as their one glyph
    std::array<std::uint32_t, kChars> glyph_{};  // each one's
    std::vector<Row> advance_ = std::vector<Row>(kChars);
    int baseline_ = 0;  // 26.6, below a line's top
    double ascent_ = 0, descent_ = 0, leading_ = 0, height_ = 0;
    class Stack;
    bool probe(const QFont& font);
    // Inline: asked for every character of every label.
    bool known(char16_t c, int next) const {
        return c < kChars && shown_[c] && next <= kChars && advance_[c][static_cast<std::size_t>(next)] != kUnknown;
    }
};

}  // namespace tarnel::paint
