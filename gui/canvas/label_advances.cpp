#include "gui/canvas/label_advances.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QList>
#include <QString>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace tarnel::paint {

void GlyphAdvances::learn(const GlyphLine& line) {
    for (std::size_t i = 0; i < line.glyphs.size() && !poisoned_; ++i) {
        const GlyphLine::Glyph& g = line.glyphs[i];
        const char16_t c = g.ch.unicode();
        if (c >= kChars || (has_glyph_[c] && glyph_[c] != g.index)) {
            poisoned_ = true;
            return;
        }
        glyph_[c] = g.index;
        has_glyph_[c] = true;
        const char16_t next = i + 1 < line.glyphs.size() ? line.glyphs[i + 1].ch.unicode() : char16_t(kChars);
        if (next > kChars) {
            poisoned_ = true;
            return;
        }
        if (!pairs_[c][next]) {
            pairs_[c][next] = true;
            ++learnt_;
        }
    }
}

bool GlyphAdvances::ready(const QFont& font, int font_id, QPoint dpi) {
    if (poisoned_) return false;
    if (font_id == font_id_ && dpi == dpi_ && probed_ == learnt_) return usable_;
    font_id_ = font_id;
    dpi_ = dpi;
    probed_ = learnt_;
    usable_ = probe(font);
    return usable_;
}

// Every pair learnt, side by side in one line, and each last character alone.
bool GlyphAdvances::probe(const QFont& font) {
    for (Row& row : advance_) row.fill(kUnknown);
    QString text;
    std::vector<char16_t> ends;
    for (char16_t a = 0; a < kChars; ++a)
        for (int b = 0; b <= kChars; ++b) {
            if (!pairs_[a][static_cast<std::size_t>(b)]) continue;
            if (b == kChars) {
                ends.push_back(a);
                continue;
            }
            text += QChar(a);
            text += QChar(static_cast<char16_t>(b));
        }
    // Each character as its own glyph, every glyph of one font on one run;
    // with the line's metrics, which every line of these characters shares.
    struct Laid {
        QList<QPointF> at;  // each glyph's origin, then the line's end
        qreal ascent, descent;
    };
    const auto glyphs_of = [&](const QString& s) -> std::optional<Laid> {
        const auto layout = one_line(s, font);
        const QTextLine line = layout->lineAt(0);
        const QList<QGlyphRun> runs = line.glyphRuns();
        if (runs.size() != 1 || runs[0].isRightToLeft()) return std::nullopt;
        const QList<quint32> indexes = runs[0].glyphIndexes();
        QList<QPointF> positions = runs[0].positions();
        if (indexes.size() != s.size() || positions.size() != s.size()) return std::nullopt;
        for (qsizetype i = 0; i < s.size(); ++i)
            if (indexes[i] != glyph_[s[i].unicode()] || positions[i].y() != positions[0].y()) return std::nullopt;
        positions.append(QPointF(line.naturalTextWidth(), positions[0].y()));
        return Laid{positions, line.ascent(), line.descent()};
    };
    std::optional<Laid> first;
    if (!text.isEmpty()) {
        first = glyphs_of(text);
        if (!first) return false;
        const QList<QPointF>& at = first->at;
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            int& advance = advance_[text[i].unicode()][text[i + 1].unicode()];
            const int measured = fixed_of(at[i + 1].x()) - fixed_of(at[i].x());
            if (advance != kUnknown && advance != measured) return false;
            advance = measured;
        }
    }
    for (const char16_t a : ends) {
        const std::optional<Laid> laid = glyphs_of(QString(QChar(a)));
        if (!laid) return false;
        advance_[a][kChars] = fixed_of(laid->at[1].x()) - fixed_of(laid->at[0].x());
        if (!first) first = laid;
    }
    // Nothing learnt yet: nothing to place.
    if (!first) return false;
    baseline_ = fixed_of(first->at[0].y());
    ascent_ = first->ascent;
    descent_ = first->descent;
    const QFontMetricsF metrics(font);
    leading_ = metrics.leading();
    height_ = metrics.height();
    return true;
}

std::optional<LabelLines> GlyphAdvances::place(std::span<GlyphLine> lines) const {
    if (!usable_) return std::nullopt;
    // Every pair known first, so that a line of an unknown pair leaves all as they were.
    for (const GlyphLine& line : lines)
        for (std::size_t i = 0; i < line.glyphs.size(); ++i) {
            const char16_t c = line.glyphs[i].ch.unicode();
            const int next = i + 1 < line.glyphs.size() ? line.glyphs[i + 1].ch.unicode() : kChars;
            if (c >= kChars || next > kChars || advance_[c][static_cast<std::size_t>(next)] == kUnknown)
                return std::nullopt;
        }
    // Stacked as laid out: a leading apart, each line on a whole painter unit.
    LabelLines out;
    out.margin = height_;
    double height = -leading_, width = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        GlyphLine& line = lines[k];
        height = std::ceil(height + leading_);
        line.x = 0;
        line.y = static_cast<int>(height) * 64 + baseline_;
        int x = 0;
        for (std::size_t i = 0; i < line.glyphs.size(); ++i) {
            line.glyphs[i].x = x;
            line.glyphs[i].y = 0;
            const int next = i + 1 < line.glyphs.size() ? line.glyphs[i + 1].ch.unicode() : kChars;
            x += advance_[line.glyphs[i].ch.unicode()][static_cast<std::size_t>(next)];
        }
        height += ascent_ + descent_;
        width = std::max(width, x / 64.0);
    }
    out.width = width;
    out.height = height;
    return out;
}

}  // namespace tarnel::paint
