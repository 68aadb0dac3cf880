#include "gui/canvas/label_glyphs.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QList>
#include <QPaintEngine>
#include <QPen>
#include <QString>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/engine_reproduced.h"

namespace tarnel::paint {

namespace {

// The transform the engine places a run's glyphs under: the painter's,
// moved to the run's first glyph at `item` (26.6 painter units).
QTransform run_matrix(const QTransform& matrix, QPoint item) {
    QTransform m = matrix;
    m.translate(item.x() / 64.0, item.y() / 64.0);
    return m;
}

}  // namespace

RunPlaces::RunPlaces(const QTransform& matrix, QPoint item) : scaled_(matrix.type() <= QTransform::TxScale) {
    if (!scaled_) {
        run_ = run_matrix(matrix, item);
        return;
    }
    // A scale with a move is moved to the run's first glyph as
    // QTransform::translate moves it (the step times the scale, added to
    // the move), here without copying the transform: a label's lines are
    // placed three a label, tens of thousands of labels a zoom.
    sx_ = matrix.m11();
    sy_ = matrix.m22();
    dx_ = matrix.dx() + item.x() / 64.0 * sx_;
    dy_ = matrix.dy() + item.y() / 64.0 * sy_;
}

std::pair<int, int> RunPlaces::mapped(int x, int y) const {
    const QPointF at = QPointF(x / 64.0, y / 64.0) * run_;
    return {fixed_of(at.x()), fixed_of(at.y())};
}

namespace {

// Where QTextLine::draw at `position` puts the first glyph of `line` (26.6).
QPoint first_glyph(const GlyphLine& line, QPointF position) {
    return QPoint(fixed_of(position.x()) + line.x, fixed_of(position.y()) + line.y);
}

// The device pixel of a glyph's origin: the column it lies in, the row rounded.
QPoint origin_pixel(int fx, int fy) { return QPoint(fx >> 6, static_cast<int>(std::floor(fy / 64.0 + 0.5))); }

}  // namespace

QRect clip_of_box(const QTransform& matrix, const QRectF& box) {
    const QRectF device = matrix.mapRect(box);
    const int left = qRound(device.left()), right = qRound(device.right());
    const int top = qRound(device.top()), bottom = qRound(device.bottom());
    return QRect(left, top, right - left, bottom - top);
}

std::unique_ptr<QTextLayout> one_line(const QString& text, const QFont& font) {
    auto layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout->setTextOption(option);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid()) {
        line.setLineWidth(0x01000000);
        line.setPosition(QPointF(0.0, 0.0));
    }
    layout->endLayout();
    return layout;
}

struct SharedGlyphMasks {
    QFont font;
    QTransform scale;
    QPainter::RenderHints hints;
    int dpm_x = 0, dpm_y = 0;
    std::mutex mutex;
    // Per glyph, the index of its mask for each fraction (-1: not yet made,
    // -2: cannot be kept). Made masks never move nor change.
    std::unordered_map<std::uint32_t, std::array<int, 64>> index;
    std::deque<GlyphMask> masks;
};

namespace {

// The masks shared for the font, scale, hints and resolution: those of the
// last painters to draw in them while any painter holds them, new ones else.
std::shared_ptr<SharedGlyphMasks> shared_masks(const QFont& font, const QTransform& scale,
                                               QPainter::RenderHints hints, int dpm_x, int dpm_y) {
    static std::mutex mutex;
    static std::weak_ptr<SharedGlyphMasks> last;
    const std::lock_guard lock(mutex);
    std::shared_ptr<SharedGlyphMasks> shared = last.lock();
    if (shared && shared->scale == scale && shared->hints == hints && shared->dpm_x == dpm_x &&
        shared->dpm_y == dpm_y && shared->font == font)
        return shared;
    shared = std::make_shared<SharedGlyphMasks>();
    shared->font = font;
    shared->scale = scale;
    shared->hints = hints;
    shared->dpm_x = dpm_x;
    shared->dpm_y = dpm_y;
    last = shared;
    return shared;
}

}  // namespace

std::optional<GlyphTarget> glyph_target(QPainter& painter) {
    if (!engine_reproduced(FastPath::glyph_places)) return std::nullopt;
    const std::optional<PixelTarget> pixels = pixel_target_of(painter);
    if (!pixels || pixels->image->format() != QImage::Format_ARGB32_Premultiplied) return std::nullopt;
    if (!painter.testRenderHint(QPainter::TextAntialiasing) || painter.layoutDirection() == Qt::RightToLeft)
        return std::nullopt;
    const QTransform m = painter.deviceTransform();
    if (m.type() != QTransform::TxScale || m.m11() != m.m22() || m.m11() <= 0.0 || m.m11() == 1.0)
        return std::nullopt;
    if (QFontMetricsF(painter.font()).height() * m.m11() >= kLargestCachedPixels) return std::nullopt;
    QImage& image = *pixels->image;
    return GlyphTarget{&image, {image.bits(), image.bytesPerLine(), pixels->clip & image.rect()}, m};
}

bool GlyphMasks::Set::serves(const QPainter& painter, const QTransform& s, int x, int y) {
    if (s != scale || painter.renderHints() != hints || x != dpm_x || y != dpm_y) return false;
    if (font.isCopyOf(painter.font())) return true;
    if (!(font == painter.font())) return false;
    font = painter.font();
    return true;
}

bool GlyphMasks::use(const QPainter& painter, const GlyphTarget& target) {
    const QTransform scale(target.matrix.m11(), 0.0, 0.0, target.matrix.m22(), 0.0, 0.0);
    const int dpm_x = target.image->dotsPerMeterX(), dpm_y = target.image->dotsPerMeterY();
    if (set_ && set_->serves(painter, scale, dpm_x, dpm_y)) return set_->usable;
    for (std::size_t k = 1; k < sets_.size(); ++k)
        if (sets_[k]->serves(painter, scale, dpm_x, dpm_y)) {
            std::rotate(sets_.begin(), sets_.begin() + static_cast<std::ptrdiff_t>(k),
                        sets_.begin() + static_cast<std::ptrdiff_t>(k) + 1);
            set_ = sets_.front().get();
            return set_->usable;
        }
    return make_set(painter, scale, dpm_x, dpm_y);
}

bool GlyphMasks::make_set(const QPainter& painter, const QTransform& scale, int dpm_x, int dpm_y) {
    if (sets_.size() == kKeptSets) sets_.pop_back();
    sets_.insert(sets_.begin(), std::make_unique<Set>());
    set_ = sets_.front().get();
    Set& set = *set_;
    set.generation = ++generations_;
    set.font = painter.font();
    set.scale = scale;
    set.hints = painter.renderHints();
    set.dpm_x = dpm_x;
    set.dpm_y = dpm_y;
    set.shared = shared_masks(set.font, set.scale, set.hints, set.dpm_x, set.dpm_y);
    set.em = static_cast<int>(std::ceil(QFontMetricsF(set.font).height() * scale.m11()));
    set.usable = true;

    // A probe of glyphs drawn both ways over varied pixels in a translucent
    // colour: any difference (another blend, glyphs placed otherwise) leaves
    // this font's text to the engine.
    const QString probe = QStringLiteral("Hg8.k:");
    const auto layout = one_line(probe, set.font);
    const std::optional<GlyphLine> line = glyph_line(layout->lineAt(0), probe);
    const int side = set.em * 8 + 16;
    QImage engine = probe_ground(QSize(side, side), QImage::Format_ARGB32_Premultiplied);
    engine.setDotsPerMeterX(dpm_x);
    engine.setDotsPerMeterY(dpm_y);
    QImage ours = engine.copy();
    const QColor colour(200, 120, 40, 170);
    const QPointF at(3.37 / scale.m11(), side / 3.0 / scale.m11() + 0.29);
    {
        QPainter p(&engine);
        p.setRenderHints(QPainter::RenderHints::fromInt(~0), false);
        p.setRenderHints(set.hints, true);
        p.setTransform(scale);
        p.setPen(QPen(colour));
        layout->lineAt(0).draw(&p, at);
    }
    const GlyphTarget own{&ours, {ours.bits(), ours.bytesPerLine(), ours.rect()}, scale};
    set.usable = line && draw_glyph_line(*line, at, engine_colour(colour), own, *this) && ours == engine;
    return set.usable;
}

const TintedMask GlyphMasks::kNoMask{};

const TintedMask* GlyphMasks::new_mask(std::uint32_t glyph, QChar ch, int fraction) {
    // Fonts number their glyphs in 16 bits.
    if (glyph > 0xffff) return nullptr;
    Set& set = *set_;
    if (glyph >= set.row_of_glyph.size()) set.row_of_glyph.resize(glyph + 1, -1);
    int& row = set.row_of_glyph[glyph];
    if (row < 0) {
        row = static_cast<int>(set.index.size());
        set.index.emplace_back().fill(nullptr);
    }
    const TintedMask*& slot = set.index[static_cast<std::size_t>(row)][static_cast<std::size_t>(fraction)];
    SharedGlyphMasks& shared = *set.shared;
    // A mask is only looked up and added under the lock, and then used
    // through its own address, which adding others leaves as it is.
    const auto kept = [&]() -> std::optional<const GlyphMask*> {
        const auto at = shared.index.find(glyph);
        if (at == shared.index.end() || at->second[static_cast<std::size_t>(fraction)] == -1) return std::nullopt;
        const int i = at->second[static_cast<std::size_t>(fraction)];
        return i >= 0 ? &shared.masks[static_cast<std::size_t>(i)] : nullptr;
    };
    std::optional<const GlyphMask*> made;
    {
        const std::lock_guard lock(shared.mutex);
        made = kept();
    }
    if (!made) {
        std::optional<GlyphMask> rendered = render(glyph, ch, fraction);
        const std::lock_guard lock(shared.mutex);
        made = kept();
        if (!made) {
            auto [entry, fresh] = shared.index.try_emplace(glyph);
            if (fresh) entry->second.fill(-1);
            int& index = entry->second[static_cast<std::size_t>(fraction)];
            if (rendered) {
                // The engine places a glyph to a few fractions of a pixel: the
                // fractions that render alike share one mask.
                for (const int other : entry->second)
                    if (other >= 0 && shared.masks[static_cast<std::size_t>(other)] == *rendered) index = other;
                if (index == -1) {
                    index = static_cast<int>(shared.masks.size());
                    shared.masks.push_back(std::move(*rendered));
                }
                made = &shared.masks[static_cast<std::size_t>(index)];
            } else {
                index = -2;
                made = nullptr;
            }
        }
    }
    if (!*made) {
        slot = &kNoMask;
        return nullptr;
    }
    // One tinted mask for the fractions that share a mask.
    auto [tinted, fresh] = set.tinted_of.try_emplace(*made, static_cast<int>(set.tinted.size()));
    if (fresh) set.tinted.push_back(TintedMask{*made, {}, 0});
    slot = &set.tinted[static_cast<std::size_t>(tinted->second)];
    return slot;
}

std::optional<GlyphMask> GlyphMasks::render(std::uint32_t glyph, QChar ch, int fraction) {
    // The glyph alone, drawn by the engine in opaque white on nothing: each
    // pixel's alpha is the coverage the engine blends. The character is laid
    // out alone once for all its places.
    const Set& set = *set_;
    auto [alone, made] = set_->single_char_layouts.try_emplace(ch.unicode());
    if (made) {
        alone->second.layout = one_line(QString(ch), set.font);
        alone->second.line = glyph_line(alone->second.layout->lineAt(0), QString(ch));
    }
    const std::optional<GlyphLine>& glyphs = alone->second.line;
    if (!glyphs || glyphs->glyphs.size() != 1 || glyphs->glyphs[0].index != glyph) return std::nullopt;
    const QTextLine line = alone->second.layout->lineAt(0);
    const int em = set.em;
    const int side = 4 * em + 16;
    if (scratch_.width() != side || scratch_.dotsPerMeterX() != set.dpm_x || scratch_.dotsPerMeterY() != set.dpm_y) {
        scratch_ = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        scratch_.setDotsPerMeterX(set.dpm_x);
        scratch_.setDotsPerMeterY(set.dpm_y);
    }
    QImage& scratch = scratch_;
    scratch.fill(0);
    const QTransform at(set.scale.m11(), 0.0, 0.0, set.scale.m22(), em + 8 + fraction / 64.0, 2 * em + 8);
    {
        QPainter p(&scratch);
        p.setRenderHints(QPainter::RenderHints::fromInt(~0), false);
        p.setRenderHints(set.hints, true);
        p.setTransform(at);
        p.setPen(QPen(Qt::white));
        line.draw(&p, QPointF(0.0, 0.0));
    }
    const auto [fx, fy] = RunPlaces(at, first_glyph(*glyphs, QPointF(0.0, 0.0)))(0, 0);
    if ((fx & 63) != fraction) return std::nullopt;
    const QPoint origin = origin_pixel(fx, fy);
    int left = side, top = side, right = -1, bottom = -1;
    for (int y = 0; y < side; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
        for (int x = 0; x < side; ++x) {
            if (!qAlpha(row[x])) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    // A glyph reaching the scratch's edge may have lost pixels there.
    if (right >= 0 && (left == 0 || top == 0 || right == side - 1 || bottom == side - 1)) return std::nullopt;
    GlyphMask kept;
    if (right >= 0) {
        kept.offset = QPoint(left, top) - origin;
        kept.size = QSize(right - left + 1, bottom - top + 1);
        kept.stride = GlyphMask::kLead + kept.size.width() + GlyphMask::kLead;
        kept.coverage.assign(static_cast<std::size_t>(kept.stride * kept.size.height()), 0);
        for (int y = top; y <= bottom; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
            for (int x = left; x <= right; ++x)
                kept.coverage[static_cast<std::size_t>((y - top) * kept.stride + GlyphMask::kLead + x - left)] =
                    static_cast<std::uint8_t>(qAlpha(row[x]));
        }
    }
    return kept;
}

namespace {

// The mask in `colour`, made on first use in the slot used least lately.
const TintedMask::Tint& new_tint(const TintedMask& tinted, QRgb colour);
inline const TintedMask::Tint& tint_of(const TintedMask& tinted, QRgb colour) {
    for (const TintedMask::Tint& tint : tinted.tints)
        if (tint.made && tint.colour == colour) return tint;
    return new_tint(tinted, colour);
}

const TintedMask::Tint& new_tint(const TintedMask& tinted, QRgb colour) {
    const GlyphMask& mask = *tinted.mask;
    TintedMask::Tint& tint = tinted.tints[tinted.next_tint];
    tinted.next_tint = (tinted.next_tint + 1) % tinted.tints.size();
    tint.colour = colour;
    tint.made = true;
    tint.source.resize(mask.coverage.size());
    tint.rest.resize(mask.coverage.size());
    // As the engine blends a glyph's pixel, its branches folded in: no
    // coverage gives no colour, full coverage the colour itself.
    for (std::size_t i = 0; i < mask.coverage.size(); ++i) {
        tint.source[i] = byte_mul(colour, mask.coverage[i]);
        tint.rest[i] = static_cast<std::uint8_t>(qAlpha(~tint.source[i]));
    }
    return tint;
}

}  // namespace

namespace {

// Where in a mask's rows device column x of row y lies, for the mask placed at `whole`.
std::size_t index_in(const GlyphMask& mask, const QRect& whole, int y, int x) {
    return static_cast<std::size_t>((y - whole.top()) * mask.stride + GlyphMask::kLead + (x - whole.left()));
}

// One pixel as the engine blends a glyph's: the tint's colour over what
// stays of the pixel.
inline void blend_one(QRgb& d, const TintedMask::Tint& tint, std::size_t i) {
    d = tint.source[i] + byte_mul(d, tint.rest[i]);
}

// The part of a glyph placed at `at` inside the clip (none: empty), and the
// rectangle of its whole mask there.
inline bool glyph_area(const GlyphMask& mask, QPoint at, const QRect& clip, QRect& whole, QRect& area) {
    if (mask.size.isEmpty()) return false;
    whole = QRect(at + mask.offset, mask.size);
    area = QRect(QPoint(std::max(whole.left(), clip.left()), std::max(whole.top(), clip.top())),
                 QPoint(std::min(whole.right(), clip.right()), std::min(whole.bottom(), clip.bottom())));
    return area.left() <= area.right() && area.top() <= area.bottom();
}

void blend_rows(const GlyphPixels& pixels, const GlyphMask& mask, const QRect& whole, const QRect& area,
                const TintedMask::Tint& tint) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(pixels.bits + y * pixels.stride);
        for (int x = area.left(); x <= area.right(); ++x) blend_one(row[x], tint, index_in(mask, whole, y, x));
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight pixels at a time where the processor has the instructions for it, in
// blocks from the glyph's left edge on, so that a glyph up to eight pixels
// wide takes one block a row. A block reaches past the glyph into the zero
// coverage of its mask's row, whose pixels blend to themselves (no colour,
// all of what lies under kept), so it is blended whole where it lies inside
// the clip; a block the clip cuts goes pixel by pixel. Only the painter that
// blends the glyph writes those pixels: each band draws on an image of its own.
// Eight pixels at `row` blended with the tint's eight at `rest` and `source`.
__attribute__((target("avx2"))) inline void blend_eight_avx2(QRgb* row, const std::uint8_t* rest,
                                                             const QRgb* source) {
    const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi16(0x80);
    std::uint64_t eight;
    std::memcpy(&eight, rest, 8);
    // Each pixel's share in both halves of its 32 bits, then in all
    // four 16-bit lanes of its channels, in the order the unpacking
    // of the pixels leaves them.
    __m256i r = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(eight)));
    r = _mm256_or_si256(r, _mm256_slli_epi32(r, 16));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
    __m256i low = _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi32(r, r));
    __m256i high = _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi32(r, r));
    low = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(low, _mm256_srli_epi16(low, 8)), half), 8);
    high = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(high, _mm256_srli_epi16(high, 8)), half), 8);
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), _mm256_add_epi8(_mm256_packus_epi16(low, high), s));
}

__attribute__((target("avx2"))) inline void blend_rows_avx2(const GlyphPixels& pixels, const GlyphMask& mask,
                                                            const QRect& whole, const QRect& area,
                                                            const TintedMask::Tint& tint) {
    const int end = area.right() + 1, safe_to = pixels.clip.right() + 1;
    // A glyph of one block a row, the block inside the clip (most glyphs of
    // a label's font): its rows stepped through without working out places.
    if (end - area.left() <= 8 && area.left() + 8 <= safe_to) {
        std::size_t i = index_in(mask, whole, area.top(), area.left());
        uchar* row = pixels.bits + area.top() * pixels.stride;
        for (int y = area.top(); y <= area.bottom(); ++y, i += static_cast<std::size_t>(mask.stride),
                 row += pixels.stride)
            blend_eight_avx2(reinterpret_cast<QRgb*>(row) + area.left(), tint.rest.data() + i,
                             tint.source.data() + i);
        return;
    }
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(pixels.bits + y * pixels.stride);
        for (int x = area.left(); x < end; x += 8) {
            if (x + 8 > safe_to) {
                for (int i = x; i < end; ++i) blend_one(row[i], tint, index_in(mask, whole, y, i));
                break;
            }
            const std::size_t i = index_in(mask, whole, y, x);
            blend_eight_avx2(row + x, tint.rest.data() + i, tint.source.data() + i);
        }
    }
}

__attribute__((target("avx2"))) void blend_glyphs_avx2(const GlyphPixels& pixels, const PlacedGlyph* glyphs,
                                                       std::size_t count, QRgb colour) {
    QRect whole, area;
    for (std::size_t k = 0; k < count; ++k) {
        const TintedMask& tinted = *glyphs[k].mask;
        if (glyph_area(*tinted.mask, glyphs[k].at, pixels.clip, whole, area))
            blend_rows_avx2(pixels, *tinted.mask, whole, area, tint_of(tinted, colour));
    }
}
#endif

}  // namespace

void blend_glyphs(const GlyphPixels& pixels, const PlacedGlyph* glyphs, std::size_t count, QRgb colour) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        blend_glyphs_avx2(pixels, glyphs, count, colour);
        return;
    }
#endif
    QRect whole, area;
    for (std::size_t k = 0; k < count; ++k) {
        const TintedMask& tinted = *glyphs[k].mask;
        if (glyph_area(*tinted.mask, glyphs[k].at, pixels.clip, whole, area))
            blend_rows(pixels, *tinted.mask, whole, area, tint_of(tinted, colour));
    }
}

std::optional<GlyphLine> glyph_line(const QTextLine& line, const QString& text) {
    const QList<QGlyphRun> runs = line.glyphRuns();
    if (runs.size() != 1 || runs[0].isRightToLeft()) return std::nullopt;
    const QList<quint32> indexes = runs[0].glyphIndexes();
    const QList<QPointF> positions = runs[0].positions();
    if (indexes.size() != text.size() || positions.size() != text.size() || indexes.isEmpty()) return std::nullopt;
    GlyphLine out;
    out.x = fixed_of(positions[0].x());
    out.y = fixed_of(positions[0].y());
    out.glyphs.reserve(static_cast<std::size_t>(indexes.size()));
    for (qsizetype i = 0; i < indexes.size(); ++i)
        out.glyphs.push_back(
            {indexes[i], text[i], fixed_of(positions[i].x()) - out.x, fixed_of(positions[i].y()) - out.y});
    return out;
}

bool place_glyph_line(const GlyphLine& line, QPointF position, const GlyphTarget& target, GlyphMasks& masks,
                      PlacedGlyph* out) {
    const RunPlaces places(target.matrix, first_glyph(line, position));
    for (const GlyphLine::Glyph& g : line.glyphs) {
        const auto [fx, fy] = places(g.x, g.y);
        const TintedMask* mask = masks.mask(g.index, g.ch, fx & 63);
        if (!mask) return false;
        *out++ = {mask, origin_pixel(fx, fy)};
    }
    return true;
}

bool draw_glyph_line(const GlyphLine& line, QPointF position, QRgb colour, const GlyphTarget& target,
                     GlyphMasks& masks) {
    std::array<PlacedGlyph, 64> placed;
    if (line.glyphs.size() > placed.size() || !place_glyph_line(line, position, target, masks, placed.data()))
        return false;
    blend_glyphs(target.pixels, placed.data(), line.glyphs.size(), colour);
    return true;
}

}  // namespace tarnel::paint
