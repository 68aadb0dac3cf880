#include "gui/canvas/canvas_label_cache.h"

#include <QFontMetricsF>
#include <QString>
#include <QStringList>
#include <QTextOption>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "gui/canvas/canvas_layers.h"
#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/label_margins.h"
#include "gui/canvas/layer_bands.h"
#include "utils/text_form.h"

namespace tarnel::paint {

namespace {

// `value` to two places as to_chars writes it in the fixed form (its exact
// value rounded, ties to even), from the hundredths as a whole number: the
// product's rounding error (fma) tells which way a product that lands on a
// half goes. Null where the hundredths may not fit that reasoning.
char* two_places(double value, char* out) {
    const double magnitude = std::fabs(value);
    // Below 1e15 hundredths, a product's step is at most an eighth.
    if (!(magnitude < 1e13)) return nullptr;
    const double product = magnitude * 100.0;
    const double error = std::fma(magnitude, 100.0, -product);
    const double nearest = std::nearbyint(product);
    auto hundredths = static_cast<std::uint64_t>(nearest);
    // Only a product on a half was rounded by nearbyint without its error.
    if (product - nearest == 0.5 && (error > 0.0 || (error == 0.0 && hundredths % 2 == 1))) ++hundredths;
    if (product - nearest == -0.5 && (error < 0.0 || (error == 0.0 && hundredths % 2 == 1))) --hundredths;
    if (std::signbit(value)) *out++ = '-';
    out = std::to_chars(out, out + 20, hundredths / 100).ptr;
    *out++ = '.';
    *out++ = static_cast<char>('0' + hundredths % 100 / 10);
    *out++ = static_cast<char>('0' + hundredths % 10);
    return out;
}

}  // namespace

void diagnostic_label_text_into(std::int64_t id, std::string_view type, double frequency, std::string& out) {
    // Written straight into the room `out` keeps: no text is made on the way.
    char number[32];
    out.assign(" ID:");
    out.append(number, std::to_chars(number, number + sizeof number, id).ptr);
    out += "\n ";
    out += type;
    out += "\n ";
    // Most frequencies are written from their hundredths: to_chars's own
    // way for doubles cost a twentieth of a frame of labels.
    if (char* end = std::isfinite(frequency) ? two_places(frequency, number) : nullptr) {
        out.append(number, end);
        out += "kHz";
        return;
    }
    const std::to_chars_result shown = std::isfinite(frequency) && std::fabs(frequency) < 1e15
                                           ? std::to_chars(number, number + sizeof number, frequency,
                                                           std::chars_format::fixed, 2)
                                           : std::to_chars_result{number, std::errc::value_too_large};
    if (shown.ec == std::errc())
        out.append(number, shown.ptr);
    else
        out += text::fixed(frequency, 2);
    out += "kHz";
}

std::pair<int, int> diagnostic_label_shape(std::int64_t id, std::string_view type, double frequency) {
    // The frequency's characters: its sign, the digits of its whole part as
    // rounded to two places, the point and two places. The whole part has
    // the digits of the unrounded one unless rounding may carry it to the
    // next power of ten; there, and where it is not written by to_chars,
    // the text is written and measured.
    static constexpr std::array<double, 15> kPowers = {1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                                                       1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const auto written_shape = [&] {
        std::string written;
        diagnostic_label_text_into(id, type, frequency, written);
        return label_shape(written);
    };
    const double magnitude = std::fabs(frequency);
    if (!std::isfinite(frequency) || magnitude >= 1e15) return written_shape();
    int digits = 1;
    while (magnitude >= kPowers[static_cast<std::size_t>(digits - 1)]) ++digits;
    if (magnitude + 0.01 >= kPowers[static_cast<std::size_t>(digits - 1)]) return written_shape();
    const int frequency_line = 1 + (std::signbit(frequency) ? 1 : 0) + digits + 3 + 3;
    char number[32];
    const int id_line = 4 + static_cast<int>(std::to_chars(number, number + sizeof number, id).ptr - number);
    // The type's lines, the first after a space.
    int longest = std::max(id_line, frequency_line), lines = 2, line = 1;
    for (const char c : type) {
        if (c == '\n') {
            longest = std::max(longest, line);
            line = 0;
            ++lines;
        } else {
            ++line;
        }
    }
    return {std::max(longest, line), lines + 1};
}

std::string diagnostic_label_text(const Cell& cell) {
    std::string out;
    diagnostic_label_text_into(cell.id, cell.type, shown_frequency(cell), out);
    return out;
}

LabelCache::LabelCache() {
    // Every label holds these but for its type: probed from the first label on.
    advances_.learn(" ID:-.0123456789kHz");
}

int LabelCache::font_generation(const QFont& font) {
    if (fonts_[0].generation >= 0 && fonts_[0].font.isCopyOf(font)) return fonts_[0].generation;
    auto kept = std::find_if(fonts_.begin(), fonts_.end(),
                             [&](const KeptFont& k) { return k.generation >= 0 && k.font == font; });
    if (kept == fonts_.end()) {
        kept = fonts_.end() - 1;
        kept->generation = ++font_generations_;
    }
    std::rotate(fonts_.begin(), kept, kept + 1);
    // The copy, found at once from here on.
    fonts_[0].font = font;
    return fonts_[0].generation;
}

// The lines as drawText(rect, text) lays them out in a box wide and high
// enough for them: line breaks where the text has them, the lines stacked a
// font's leading apart and each put on a whole painter unit, left-aligned.
void LabelCache::lay_out(Entry& entry, const QFont& font, const Key& key) {
    QString text = QString::fromStdString(entry.text);
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    entry.layout = std::make_unique<QTextLayout>(text, font);
    entry.layout->setCacheEnabled(true);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(key.direction);
    entry.layout->setTextOption(option);
    const QFontMetricsF metrics(font);
    const double leading = metrics.leading();
    double height = -leading, width = 0;
    entry.layout->beginLayout();
    for (QTextLine line = entry.layout->createLine(); line.isValid(); line = entry.layout->createLine()) {
        line.setLineWidth(0x01000000);
        height = std::ceil(height + leading);
        line.setPosition(QPointF(0.0, height));
        height += line.ascent() + line.descent();
        width = std::max(width, line.naturalTextWidth());
    }
    entry.layout->endLayout();
    entry.laid = key;
    entry.laid_lines = {width, height, metrics.height()};
}

LabelReach label_reach(const QPainter& painter, const BandState* band) {
    LabelReach reach;
    if (!band || band->area.isNull()) return reach;
    reach.area = band->area;
    reach.band = band;
    const QFontMetricsF metrics(painter.font(), painter.device());
    reach.char_width = metrics.maxWidth() + 1.0;
    reach.line_step = metrics.lineSpacing() + 1.0;
    return reach;
}

bool LabelReach::may_show(const QRectF& rect, int longest, int lines) const {
    if (area.isNull()) return true;
    // Laid out in a box that wide, such a label is not wrapped and its ink
    // lies within a margin of these bounds from the box's corner, whether
    // or not a box too low cuts it.
    const auto [w, h, m] = ink(longest, lines);
    if (w + m > rect.width()) return true;
    const QRectF ink = QRectF(rect.topLeft(), QSizeF(w, h)).adjusted(-m, -m, m, m);
    return ink.intersects(area) && band->reaches(ink);
}

// Each line of the laid-out label as its glyphs' places: none where a line is
// not one run of one glyph a character.
void LabelCache::place_glyphs(Entry& entry, const Key& key) {
    entry.placed = key;
    entry.glyphs.emplace(&glyph_memory_);
    const QStringList lines = QString::fromStdString(entry.text).split(QLatin1Char('\n'));
    if (lines.size() != entry.layout->lineCount()) return;
    entry.glyphs->reserve(static_cast<std::size_t>(lines.size()));
    for (int i = 0; i < entry.layout->lineCount(); ++i) {
        const std::optional<GlyphLine> line = glyph_line(entry.layout->lineAt(i), lines[i]);
        if (!line) {
            entry.glyphs->clear();
            return;
        }
        // Made in the cache's memory and moved in, which keeps it there.
        entry.glyphs->push_back(GlyphLine{
            line->x, line->y,
            std::pmr::vector<GlyphLine::Glyph>(line->glyphs.begin(), line->glyphs.end(), &glyph_memory_)});
    }
    // Its glyphs place the label from here on; the layout (kilobytes a
    // label) is made again only for a frame that must draw through it.
    entry.layout.reset();
}

std::optional<LabelLines> LabelCache::from_advances(Entry& entry, const QFont& font, const Key& key) {
    if (key.direction == Qt::RightToLeft) return std::nullopt;
    const bool shaped = entry.glyphs && !entry.glyphs->empty();
    // A label's characters join the probe before it is placed from it.
    if (!shaped && !advances_.learn(entry.text)) return std::nullopt;
    if (!advances_.ready(font, key.font, key.dpi)) return std::nullopt;
    std::optional<LabelLines> lines;
    if (shaped) lines = advances_.place(*entry.glyphs);
    if (!lines) {
        if (!entry.glyphs) entry.glyphs.emplace(&glyph_memory_);
        lines = advances_.lines_of(entry.text, *entry.glyphs, &glyph_memory_);
    }
    if (lines) entry.placed = key;
    return lines;
}

void LabelCache::position(Entry& entry, const QFont& font, const Key& key) {
    if (from_advances(entry, font, key)) return;
    if (!entry.layout || entry.laid != key) lay_out(entry, font, key);
    place_glyphs(entry, key);
}

// The room the lines take in the font of `key`: from the advances of the
// label's glyphs, where they are known and it is drawn from glyphs, else
// from a layout.
void LabelCache::size(Entry& entry, const QFont& font, const Key& key, bool from_glyphs) {
    entry.sized = key;
    if (from_glyphs)
        if (const std::optional<LabelLines> lines = from_advances(entry, font, key)) {
            entry.lines = *lines;
            return;
        }
    if (!entry.layout || entry.laid != key) lay_out(entry, font, key);
    entry.lines = entry.laid_lines;
}

bool LabelCache::place_lines(std::span<const GlyphLine> lines, QPointF at, const GlyphTarget& target) {
    placed_now_.clear();
    for (const GlyphLine& line : lines) {
        const std::size_t from = placed_now_.size();
        placed_now_.resize(from + line.glyphs.size());
        if (!place_glyph_line(line, at, target, masks_, placed_now_.data() + from)) return false;
    }
    return true;
}

void LabelCache::blend_now_placed(const GlyphPixels& pixels, QRgb colour, LaterBlends* later) {
    if (later)
        later->glyphs(pixels, placed_now_.data(), placed_now_.size(), colour);
    else
        blend_glyphs(pixels, placed_now_.data(), placed_now_.size(), colour);
}

void LabelCache::clear() {
    entries_.clear();
    glyph_memory_.release();
}

LabelCache::Entry& LabelCache::entry_of(const Cell& cell) {
    Entry& entry = entries_[&cell];
    if (entry.text.empty() || entry.id != cell.id || entry.frequency != cell.frequency || entry.type != cell.type) {
        entry = Entry{};
        entry.id = cell.id;
        entry.type = cell.type;
        entry.frequency = cell.frequency;
        entry.text = diagnostic_label_text(cell);
    }
    return entry;
}

LabelCache::Key LabelCache::key_of(const QFont& font, const QPaintDevice* device, Qt::LayoutDirection direction) {
    return {font_generation(font), device ? QPoint(device->logicalDpiX(), device->logicalDpiY()) : QPoint(),
            direction};
}

bool LabelCache::draw_as_placed(QPainter& painter, const QRectF& rect, const GlyphTarget& glyphs, LaterBlends* later) {
    const Key key = key_of(painter.font(), painter.device(), painter.layoutDirection());
    const QPen& pen = painter.pen();
    if (key.direction == Qt::RightToLeft || pen.style() == Qt::NoPen || !pen.isSolid()) return false;
    // A label's characters join the probe before it is placed from it.
    if (!advances_.learn(text_) || !advances_.ready(painter.font(), key.font, key.dpi)) return false;
    std::size_t count = 0;
    const std::optional<LabelLines> lines = advances_.lines_into(text_, lines_, count);
    // A box too narrow for the text makes drawText wrap it, one too low clip
    // it to the box (the margin of a line's height keeps labels that merely
    // touch their box's edges among those): the first is drawText's to draw,
    // the second is blended only into the box's pixels.
    if (!lines || lines->width + lines->margin > rect.width()) return false;
    GlyphTarget target = glyphs;
    if (lines->height + lines->margin > rect.height()) target.pixels.clip &= clip_of_box(glyphs.matrix, rect);
    if (!masks_.use(painter, target)) return false;
    // Every line's glyphs placed before any is blended: placing reads no pixel.
    if (!place_lines(std::span(lines_.data(), count), rect.topLeft(), target)) return false;
    blend_now_placed(target.pixels, engine_colour(pen.color()), later);
    return true;
}

void LabelCache::draw(QPainter& painter, const Cell& cell, const QRectF& rect, const GlyphTarget* glyphs,
                      LaterBlends* later, const Fields* fields) {
    if (glyphs) {
        if (fields)
            diagnostic_label_text_into(fields->id, fields->type, fields->frequency, text_);
        else
            diagnostic_label_text_into(cell.id, cell.type, shown_frequency(cell), text_);
        if (draw_as_placed(painter, rect, *glyphs, later)) return;
    }
    // What is drawn here and now comes after the blends kept for later.
    const auto now = [&] {
        if (later) later->done();
    };
    Entry& entry = entry_of(cell);
    const Key key = key_of(painter.font(), painter.device(), painter.layoutDirection());
    if (entry.sized != key) size(entry, painter.font(), key, glyphs != nullptr);
    const auto laid_out = [&]() -> QTextLayout& {
        if (!entry.layout || entry.laid != key) lay_out(entry, painter.font(), key);
        return *entry.layout;
    };
    // A box too narrow for the text makes drawText wrap it (such a label,
    // near the canvas's left edge, is drawn by drawText itself), one too low
    // clip it to the box: drawn from glyphs, that label is blended only into
    // the box's pixels. The margin of a line's height keeps labels that merely
    // touch their box's edges among those.
    const bool wide = entry.lines.width + entry.lines.margin <= rect.width();
    const bool fits = wide && entry.lines.height + entry.lines.margin <= rect.height();
    if (!wide || (!fits && !glyphs)) {
        now();
        painter.drawText(rect, QString::fromStdString(entry.text));
        return;
    }
    std::optional<GlyphTarget> clipped;
    if (!fits) {
        clipped = *glyphs;
        clipped->pixels.clip &= clip_of_box(glyphs->matrix, rect);
    }
    const GlyphTarget* target = fits ? glyphs : &*clipped;
    const QPen& pen = painter.pen();
    const bool blends = target && pen.style() != Qt::NoPen && pen.isSolid() && masks_.use(painter, *target);
    const QRgb colour = blends ? engine_colour(pen.color()) : 0;
    // The glyphs' places in the font, from their advances where they are
    // known, else from a layout.
    if (target && entry.placed != key) position(entry, painter.font(), key);
    const bool kept = blends && !entry.glyphs->empty();
    if (!kept && !fits) {
        now();
        painter.drawText(rect, QString::fromStdString(entry.text));
        return;
    }
    // Where every line's glyphs are kept, all are placed before any is
    // blended: placing reads no pixel.
    if (kept && place_lines(*entry.glyphs, rect.topLeft(), *target)) {
        blend_now_placed(target->pixels, colour, later);
        return;
    }
    now();
    const int count = kept ? static_cast<int>(entry.glyphs->size()) : laid_out().lineCount();
    for (int i = 0; i < count; ++i) {
        if (kept && draw_glyph_line((*entry.glyphs)[static_cast<std::size_t>(i)], rect.topLeft(), colour, *target,
                                    masks_))
            continue;
        // A line whose glyphs cannot all be kept, clipped as drawText clips it.
        if (!fits) {
            painter.save();
            painter.setClipRect(rect, Qt::IntersectClip);
        }
        laid_out().lineAt(i).draw(&painter, rect.topLeft());
        if (!fits) painter.restore();
    }
}

}  // namespace tarnel::paint
