#include "gui/canvas/label_advances.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QList>
#include <QString>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace tarnel::paint {

bool GlyphAdvances::learn(std::string_view text) {
    for (const char c : text) {
        if (c == '\n') continue;
        const auto u = static_cast<unsigned char>(c);
        if (u >= kChars || u < 0x20) return false;
        if (learnt_chars_[u]) continue;
        if (static_cast<int>(learnt_chars_.count()) >= kMostChars) return false;
        learnt_chars_[u] = true;
        ++learnt_;
    }
    return true;
}

bool GlyphAdvances::ready(const QFont& font, int font_id, QPoint dpi) {
    if (font_id == font_id_ && dpi == dpi_ && probed_ == learnt_) return usable_;
    font_id_ = font_id;
    dpi_ = dpi;
    probed_ = learnt_;
    usable_ = probe(font);
    return usable_;
}

// Every pair of the characters learnt, side by side in one line, then each
// character alone on a line of its own, laid out as the label cache lays
// out a label's lines.
bool GlyphAdvances::probe(const QFont& font) {
    for (Row& row : advance_) row.fill(kUnknown);
    shown_.reset();
    // Characters the font itself lacks come from another font, on runs of
    // their own: those labels are left to the engine.
    const QFontMetricsF metrics(font);
    std::vector<char16_t> chars;
    for (char16_t c = 0; c < kChars; ++c)
        if (learnt_chars_[c] && metrics.inFont(QChar(c))) chars.push_back(c);
    if (chars.empty()) return false;
    QString text;
    text.reserve(static_cast<qsizetype>(2 * chars.size() * chars.size() + 2 * chars.size()));
    for (const char16_t a : chars)
        for (const char16_t b : chars) {
            text += QChar(a);
            text += QChar(b);
        }
    const qsizetype pairs = text.size();
    for (const char16_t a : chars) {
        text += QChar::LineSeparator;
        text += QChar(a);
    }
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(0x01000000);
        line.setPosition(QPointF(0.0, y));
        y = std::ceil(y + line.height() + 1.0);
    }
    layout.endLayout();
    if (layout.lineCount() != static_cast<int>(chars.size()) + 1) return false;
    // A line's glyphs, one a character of `s`, on one left-to-right run,
    // each character's glyph the same wherever it stands (and the probe's
    // own once the first line found it): their origins and the line's end;
    // none else.
    bool found = false;
    const auto glyphs_of = [&](const QTextLine& line, QStringView s) -> std::optional<QList<QPointF>> {
        const QList<QGlyphRun> runs = line.glyphRuns();
        if (runs.size() != 1 || runs[0].isRightToLeft()) return std::nullopt;
        const QList<quint32> indexes = runs[0].glyphIndexes();
        QList<QPointF> positions = runs[0].positions();
        if (indexes.size() != s.size() || positions.size() != s.size()) return std::nullopt;
        // The glyph each character shows, the same wherever it stands.
        std::array<std::uint32_t, kChars> seen;
        seen.fill(kNoGlyph);
        for (qsizetype i = 0; i < s.size(); ++i) {
            std::uint32_t& glyph = seen[s[i].unicode()];
            if (glyph == kNoGlyph) glyph = found ? glyph_[s[i].unicode()] : indexes[i];
            if (positions[i].y() != positions[0].y() || glyph != indexes[i]) return std::nullopt;
        }
        if (!found)
            for (qsizetype i = 0; i < s.size(); ++i) glyph_[s[i].unicode()] = indexes[i];
        found = true;
        positions.append(QPointF(line.naturalTextWidth(), positions[0].y()));
        return positions;
    };
    const QTextLine first = layout.lineAt(0);
    const std::optional<QList<QPointF>> at = glyphs_of(first, QStringView(text).first(pairs));
    if (!at) return false;
    for (qsizetype i = 0; i + 1 < pairs; ++i) {
        int& advance = advance_[text[i].unicode()][text[i + 1].unicode()];
        const int measured = fixed_of((*at)[i + 1].x()) - fixed_of((*at)[i].x());
        if (advance != kUnknown && advance != measured) return false;
        advance = measured;
    }
    for (const char16_t c : chars) shown_[c] = true;
    // A line's last character: the line's width past its glyph. A line the
    // engine shows otherwise (a space alone) leaves that end unknown.
    for (std::size_t k = 0; k < chars.size(); ++k) {
        const QTextLine line = layout.lineAt(static_cast<int>(k) + 1);
        const char16_t c = chars[k];
        if (const auto alone = glyphs_of(line, QStringView(&c, 1)))
            advance_[c][kChars] = fixed_of((*alone)[1].x()) - fixed_of((*alone)[0].x());
    }
    baseline_ = fixed_of((*at)[0].y());
    ascent_ = first.ascent();
    descent_ = first.descent();
    leading_ = metrics.leading();
    height_ = metrics.height();
    return true;
}

// Lines stacked as laid out: a leading apart, each on a whole painter unit.
class GlyphAdvances::Stack {
public:
    explicit Stack(const GlyphAdvances& font) : font_(font), height_(-font.leading_) {}
    // The next line's baseline (26.6) below the top.
    int next_line() {
        height_ = std::ceil(height_ + font_.leading_);
        return static_cast<int>(height_) * 64 + font_.baseline_;
    }
    // That line ends `x` (26.6) past its start.
    void end_line(int x) {
        height_ += font_.ascent_ + font_.descent_;
        width_ = std::max(width_, x / 64.0);
    }
    LabelLines lines() const { return {width_, height_, font_.height_}; }

private:
    const GlyphAdvances& font_;
    double height_, width_ = 0;
};

std::optional<LabelLines> GlyphAdvances::lines_into(std::string_view text, std::vector<GlyphLine>& room,
                                                    std::size_t& count) const {
    count = 0;
    if (!usable_) return std::nullopt;
    Stack stack(*this);
    for (std::size_t from = 0;;) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        if (end == from) return std::nullopt;
        if (count == room.size()) room.emplace_back();
        GlyphLine& line = room[count++];
        line.glyphs.clear();
        line.x = 0;
        line.y = stack.next_line();
        int x = 0;
        for (std::size_t i = from; i < end; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            const int next = i + 1 < end ? static_cast<unsigned char>(text[i + 1]) : kChars;
            if (!known(c, next)) return std::nullopt;
            line.glyphs.push_back({glyph_[c], QChar(c), x, 0});
            x += advance_[c][static_cast<std::size_t>(next)];
        }
        stack.end_line(x);
        if (end == text.size()) break;
        from = end + 1;
    }
    return stack.lines();
}

std::optional<LabelLines> GlyphAdvances::lines_of(std::string_view text, std::pmr::vector<GlyphLine>& out,
                                                  std::pmr::memory_resource* memory) const {
    out.clear();
    thread_local std::vector<GlyphLine> room;
    std::size_t count = 0;
    const std::optional<LabelLines> placed = lines_into(text, room, count);
    if (!placed) return std::nullopt;
    out.reserve(count);
    for (std::size_t k = 0; k < count; ++k)
        out.push_back(GlyphLine{room[k].x, room[k].y,
                                std::pmr::vector<GlyphLine::Glyph>(room[k].glyphs.begin(), room[k].glyphs.end(), memory)});
    return placed;
}

std::optional<LabelLines> GlyphAdvances::place(std::span<GlyphLine> lines) const {
    if (!usable_) return std::nullopt;
    // Every pair known first, so that a line of an unknown pair leaves all as they were.
    for (const GlyphLine& line : lines)
        for (std::size_t i = 0; i < line.glyphs.size(); ++i) {
            const char16_t c = line.glyphs[i].ch.unicode();
            const int next = i + 1 < line.glyphs.size() ? line.glyphs[i + 1].ch.unicode() : kChars;
            if (!known(c, next) || glyph_[c] != line.glyphs[i].index) return std::nullopt;
        }
    Stack stack(*this);
    for (GlyphLine& line : lines) {
        line.x = 0;
        line.y = stack.next_line();
        int x = 0;
        for (std::size_t i = 0; i < line.glyphs.size(); ++i) {
            line.glyphs[i].x = x;
            line.glyphs[i].y = 0;
            const int next = i + 1 < line.glyphs.size() ? line.glyphs[i + 1].ch.unicode() : kChars;
            x += advance_[line.glyphs[i].ch.unicode()][static_cast<std::size_t>(next)];
        }
        stack.end_line(x);
    }
    return stack.lines();
}

}  // namespace tarnel::paint
