#pragma once
// Labels drawn from kept glyphs. The raster engine draws a glyph of a text
// by blending its coverage, as the font engine renders it at the glyph's
// place to a 64th of a device pixel, into the device's pixels in the pen's
// colour, one call a glyph. The coverage is kept here once per glyph and
// place and blended as the engine blends it, to the same pixels, without
// the engine's cost per glyph and per line of text.
#include <QChar>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTextLayout>
#include <QTransform>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <memory_resource>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarnel::paint {

// Fonts drawn this large or larger (device pixels high) may be filled as
// outlines by the engine, not blended from its glyph cache.
constexpr double kLargestCachedPixels = 48.0;

// A real in the text engine's 26.6 fixed point, converted as it converts
// one: truncated.
inline int fixed_of(double v) { return static_cast<int>(v * 64.0); }

// The device places (26.6) of the glyphs of a run whose first glyph lies
// at `item` (26.6 painter units) under `matrix`, each given `x`, `y` (26.6)
// from the first: where the engine maps them, under the painter's transform
// moved to the run's first glyph. A scale with a move (a glyph target's) is
// mapped inline, any other through the transform.
class RunPlaces {
public:
    RunPlaces(const QTransform& matrix, QPoint item);
    // Inline: a label's dozens of glyphs are placed through it.
    std::pair<int, int> operator()(int x, int y) const {
        if (scaled_) return {fixed_of(sx_ * (x / 64.0) + dx_), fixed_of(sy_ * (y / 64.0) + dy_)};
        return mapped(x, y);
    }

private:
    std::pair<int, int> mapped(int x, int y) const;
    bool scaled_;
    double sx_ = 1, sy_ = 1, dx_ = 0, dy_ = 0;
    QTransform run_;
};

// The coverage of one glyph, rows of `size`, from `offset` past the device
// pixel of the glyph's origin (its column: the one the origin lies in; its
// row: the origin rounded). Each row is `stride` long: `kLead` pixels of no
// coverage, the row, and more of none, so that a block of eight pixels from
// any column of the glyph stays in its row and reads no coverage past it.
struct GlyphMask {
    static constexpr int kLead = 7;
    QPoint offset;
    QSize size;
    int stride = 0;
    std::vector<std::uint8_t> coverage;
    bool operator==(const GlyphMask&) const = default;
};

// A mask as one painter blends it: for the last colours it was blended in,
// at each pixel of its rows, the colour at that coverage, and the share of
// what lies under it that stays. Labels come in few colours.
struct TintedMask {
    const GlyphMask* mask = nullptr;
    struct Tint {
        QRgb colour = 0;
        bool made = false;
        std::vector<QRgb> source;
        std::vector<std::uint8_t> rest;
    };
    mutable std::array<Tint, 2> tints;
    mutable std::size_t next_tint = 0;
};

// A glyph's mask as a line places it: its origin in device pixel `at`.
struct PlacedGlyph {
    const TintedMask* mask = nullptr;
    QPoint at;
};

// The masks of one font under one scale, hints and resolution, made by any
// painter that draws in them, for all of them.
struct SharedGlyphMasks;

// The rows of 32-bit pixels glyphs are blended into, and the part of them
// (device pixels) they may be blended into.
struct GlyphPixels {
    uchar* bits = nullptr;
    qsizetype stride = 0;
    QRect clip;
};

// Where a painter's text can be drawn from kept glyphs: straight into the
// pixels of its image under `matrix`.
struct GlyphTarget {
    QImage* image = nullptr;
    GlyphPixels pixels;
    QTransform matrix;
};

// The target of the painter's text, or none where its text must go to the
// engine: a detached 32-bit premultiplied image of its own, clipped to a
// rectangle of whole pixels at most, with antialiased text of the font's
// cached sizes, not laid out right to left, source over, opaque, under a scale
// alike in x and y other than 1 (the engine places glyphs otherwise there).
std::optional<GlyphTarget> glyph_target(QPainter& painter);

// A laid-out line of text as the places of its glyphs: where its first
// glyph lies in the layout, and each glyph from there, in 26.6 painter units.
// The glyphs may live in memory of their holder's (lines drawn one after the
// other then lie side by side).
struct GlyphLine {
    struct Glyph {
        std::uint32_t index;
        QChar ch;
        int x, y;
    };
    int x = 0, y = 0;
    std::pmr::vector<Glyph> glyphs;
};

// The masks of the glyphs of one font under one scale, rendered by the
// engine on first use and shared by the painters (bands of a frame, each on
// its own thread) drawing in them at once: each glyph is rendered once for
// all, on the thread that first asks for it. The sets of the last few fonts
// and scales are kept, so that a zoom back to one of them (a wheel turned
// back) finds its masks rendered, probed and tinted.
class GlyphMasks {
public:
    // Masks for the painter's font under the target's scale and the
    // painter's hints; the set of others is kept aside when these change.
    // False where a glyph drawn from its mask would not match the engine's
    // (then the painter's text goes to the engine).
    bool use(const QPainter& painter, const GlyphTarget& target);

    // The mask of `glyph` (what `ch` lays out to on its own) with its origin
    // `fraction` 64ths of a pixel right of a device pixel; null where it
    // cannot be kept. It lasts while the generation stays.
    const TintedMask* mask(std::uint32_t glyph, QChar ch, int fraction) {
        // Found in this painter's own table (inline: every glyph drawn asks).
        fraction &= 63;
        if (glyph < set_->row_of_glyph.size())
            if (const int row = set_->row_of_glyph[glyph]; row >= 0)
                if (const TintedMask* found =
                        set_->index[static_cast<std::size_t>(row)][static_cast<std::size_t>(fraction)])
                    return found == &kNoMask ? nullptr : found;
        return new_mask(glyph, ch, fraction);
    }

    // The set of masks in use, new for every set made: a mask given out
    // lasts while this stays (and while its set is kept, to come back).
    std::uint64_t generation() const { return set_ ? set_->generation : 0; }

private:
    // Each character laid out alone, and its glyph there.
    struct SingleCharLayout {
        std::unique_ptr<QTextLayout> layout;
        std::optional<GlyphLine> line;
    };
    // The masks of one font, scale, hints and resolution.
    struct Set {
        QFont font;
        QTransform scale;
        QPainter::RenderHints hints;
        int dpm_x = 0, dpm_y = 0;
        // The font's height in device pixels, rounded up: found once, as the
        // font's metrics take a lock of the whole process.
        int em = 0;
        bool usable = false;
        std::uint64_t generation = 0;
        std::shared_ptr<SharedGlyphMasks> shared;
        // Per glyph, its tinted mask for each fraction (null: not yet asked
        // for, `kNoMask`: cannot be kept): the row of `index` each glyph
        // index has (-1: none yet), a table looked up once a glyph drawn.
        std::vector<int> row_of_glyph;
        std::vector<std::array<const TintedMask*, 64>> index;
        std::deque<TintedMask> tinted;  // a mask stays where it is as more are made
        std::unordered_map<const GlyphMask*, int> tinted_of;  // the tinted mask of each mask
        std::unordered_map<char16_t, SingleCharLayout> single_char_layouts;
        // Whether the painter draws in these masks: a copy of the font is
        // the font, found without comparing the two; an equal font is taken
        // as its copy for the next call.
        bool serves(const QPainter& painter, const QTransform& scale, int dpm_x, int dpm_y);
    };
    static constexpr std::size_t kKeptSets = 4;
    static const TintedMask kNoMask;
    std::vector<std::unique_ptr<Set>> sets_;  // the one in use first, then the others as last used
    Set* set_ = nullptr;
    std::uint64_t generations_ = 0;
    QImage scratch_;  // what a glyph is drawn on alone
    // mask() for a glyph and fraction not yet in this painter's table.
    const TintedMask* new_mask(std::uint32_t glyph, QChar ch, int fraction);
    // Makes a set for the painter's font under `scale` and probes it.
    bool make_set(const QPainter& painter, const QTransform& scale, int dpm_x, int dpm_y);
    // The engine's coverage of the glyph at the fraction, or none.
    std::optional<GlyphMask> render(std::uint32_t glyph, QChar ch, int fraction);
};

// Blends the glyphs' masks one after the other in the premultiplied
// `colour`, each with its origin in device pixel `at`, into the pixels, as
// the raster engine blends a glyph's coverage in a solid colour.
void blend_glyphs(const GlyphPixels& pixels, const PlacedGlyph* glyphs, std::size_t count, QRgb colour);

// The glyphs of `line`, whose text is `text` (without its line break); none
// where the line is not one left-to-right run of one glyph a character.
std::optional<GlyphLine> glyph_line(const QTextLine& line, const QString& text);

// The device pixels a painter clipped to `box` (painter units) under
// `matrix`, a scale with a move, may draw in: the engine rounds each edge of
// a clip rectangle to the nearest pixel.
QRect clip_of_box(const QTransform& matrix, const QRectF& box);

// `text` laid out on one line at the top left, left to right, as the label
// cache lays out each line of a label.
std::unique_ptr<QTextLayout> one_line(const QString& text, const QFont& font);

// The glyphs of `line`, laid out at `position` (painter units), where
// QTextLine::draw places them, into `out` (room for each glyph of the
// line): false where a glyph's mask cannot be kept.
bool place_glyph_line(const GlyphLine& line, QPointF position, const GlyphTarget& target, GlyphMasks& masks,
                      PlacedGlyph* out);

// Draws `line`, laid out at `position` (painter units), as QTextLine::draw
// draws it in the premultiplied `colour`: true; false, drawing nothing,
// where a glyph's mask cannot be kept.
bool draw_glyph_line(const GlyphLine& line, QPointF position, QRgb colour, const GlyphTarget& target,
                     GlyphMasks& masks);

}  // namespace tarnel::paint
