#pragma once
// The diagnostic labels of the canvas, each shaped once: its lines placed
// from the font's advances (`GlyphAdvances`), not laid out, wherever the
// font shows its characters as plain glyphs; laying out 20,000 three-line
// texts cost most of the first zoomed-out frame.
#include <QFont>
#include <QPainter>
#include <QPoint>
#include <QRectF>
#include <QTextLayout>
#include <QTransform>
#include <array>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gui/canvas/label_advances.h"
#include "gui/canvas/label_glyphs.h"
#include "gui/canvas/later_blends.h"
#include "state/cell.h"

namespace tarnel::paint {

struct BandState;

// The label text of a cell: id, type and frequency (an unset frequency and a
// frequency of 0 alike show -1.00kHz), one to a line.
std::string diagnostic_label_text(const Cell& cell);
// The frequency a cell's label shows: an unset one and one of 0 show -1.
inline double shown_frequency(const Cell& cell) {
    return cell.frequency && *cell.frequency != 0.0 ? *cell.frequency : -1.0;
}
// The same text written into `out`, whose room is kept, from the cell's id,
// type and frequency as shown.
void diagnostic_label_text_into(std::int64_t id, std::string_view type, double frequency, std::string& out);
// label_shape of that text (its longest line's characters, its lines),
// worked out from the fields without writing the frequency where its digits
// are sure: writing it cost most of shaping every cell's label.
std::pair<int, int> diagnostic_label_shape(std::int64_t id, std::string_view type, double frequency);

// Where the labels a painter draws now can show, and bounds of a label's
// ink taken from its font alone, without laying the label out.
struct LabelReach {
    QRectF area;             // painter units; null: anywhere
    const BandState* band = nullptr;  // whose tiles, if it draws only some, the ink must reach too
    double char_width = 0;   // no character advances further
    double line_step = 0;    // a line with its leading and the rounding of its place

    // Whether a label of `lines` lines, the longest `longest` characters,
    // drawn in `rect` may leave a pixel in the area: false only for a label
    // surely as narrow as its box (so is drawn from its laid-out lines,
    // unwrapped, cut by a box too low for it) whose ink lies wholly outside
    // the area.
    bool may_show(const QRectF& rect, int longest, int lines) const;

    // Such a label's ink lies within `margin` of `width` by `height` from its
    // box's corner, and it surely fits a box that holds those bounds with one
    // margin more.
    struct Ink {
        double width, height, margin;
    };
    Ink ink(int longest, int lines) const { return {longest * char_width, lines * line_step, line_step}; }
};
// Labels drawn with the painter's font that show in what `band` draws (none: anywhere).
LabelReach label_reach(const QPainter& painter, const BandState* band);

class LabelCache {
public:
    LabelCache();

    // Draws the label of `cell` in `rect` as painter.drawText(rect, text)
    // draws it, with the painter's font and pen, to the pixel. With `glyphs`
    // (the painter's glyph target, found once for many labels), a label
    // that fits its box's width, whose characters the font shows as plain
    // glyphs and whose glyphs' masks can be kept is placed from the font's
    // advances and blended from kept masks as it is drawn, its text written
    // from `fields` where given (the cell's, as CellIndex::label_texts holds
    // them, so the cell is not read); nothing of it is kept. Any other label
    // that fits its box unwrapped (clipped to the box, as drawText clips
    // it, where the box is too low for it) is drawn from its lines laid out
    // as drawText lays them out, made once per cell and made again when the
    // cell's id, type or frequency, the font or the device's logical
    // resolution (which sizes the font, and which fonts do not compare) changed.
    // With `later`, blends from kept glyphs are kept there, and anything
    // else drawn does those first.
    struct Fields {
        std::int64_t id = 0;
        std::string_view type;
        double frequency = 0;  // as shown (shown_frequency)
    };
    void draw(QPainter& painter, const Cell& cell, const QRectF& rect, const GlyphTarget* glyphs = nullptr,
              LaterBlends* later = nullptr, const Fields* fields = nullptr);

    // Forgets every layout (cells that are gone leave theirs behind until then).
    void clear();
    std::size_t size() const { return entries_.size(); }

    // Room for the blends of one walk over the labels this cache draws,
    // kept from walk to walk.
    LaterBlends& later() { return later_; }

private:
    // A font (its generation), the logical resolution it is sized for and a direction.
    struct Key {
        int font = -1;
        QPoint dpi;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool operator==(const Key&) const = default;
    };
    // How many fonts' generations are kept: a wheel turned back finds its font again.
    static constexpr std::size_t kKeptFonts = 4;
    // What a label drawn again reads first, then what its layout needs.
    struct Entry {
        std::int64_t id = 0;
        std::optional<double> frequency;
        LabelLines lines;  // for `sized`
        Key sized;
        std::string type;
        std::string text;
        std::unique_ptr<QTextLayout> layout;  // laid out for `laid`
        Key laid;
        LabelLines laid_lines;  // as the layout has them
        // The glyphs of every line, or none: found from the font's advances
        // (else from a layout), they stay through changes of the font's
        // size; placed for `placed`.
        std::optional<std::pmr::vector<GlyphLine>> glyphs;
        Key placed;
    };
    // Draws the label from its text placed by the font's advances and blended
    // from kept masks, as `draw` would draw it, keeping nothing of it: true
    // where it could (the label fits its box's width, its characters are
    // known as plain glyphs, every mask can be kept); false, drawing nothing, else.
    bool draw_as_placed(QPainter& painter, const QRectF& rect, const GlyphTarget& glyphs, LaterBlends* later);
    // The room a label drawn as placed takes, kept from label to label: its
    // text, written before `draw_as_placed`, its lines and glyphs.
    std::string text_;
    std::vector<GlyphLine> lines_;
    std::vector<PlacedGlyph> placed_now_;
    // The entry of `cell`, made for its label as it is now.
    Entry& entry_of(const Cell& cell);
    Key key_of(const QFont& font, const QPaintDevice* device, Qt::LayoutDirection direction);
    void size(Entry& entry, const QFont& font, const Key& key, bool from_glyphs);
    // The room the lines take in the font of `key`, their glyphs made from
    // the text where they are not yet, and placed for it from the font's
    // advances; none where those are not known.
    std::optional<LabelLines> from_advances(Entry& entry, const QFont& font, const Key& key);
    // The glyphs placed for the font of `key`: from their advances, else from a layout.
    void position(Entry& entry, const QFont& font, const Key& key);
    static void lay_out(Entry& entry, const QFont& font, const Key& key);
    void place_glyphs(Entry& entry, const Key& key);
    // The glyphs of a label's lines placed for the label at `at` into
    // `placed_now_`: false where a line's glyphs cannot all be kept.
    bool place_lines(std::span<const GlyphLine> lines, QPointF at, const GlyphTarget& target);
    // Blends those, or keeps them in `later` where given.
    void blend_now_placed(const GlyphPixels& pixels, QRgb colour, LaterBlends* later);
    // The generation of `font`: that of a font kept equal to it (the last
    // one's copy is found without comparing the two), a new one else.
    int font_generation(const QFont& font);
    struct KeptFont {
        QFont font;
        int generation = -1;
    };
    std::array<KeptFont, kKeptFonts> fonts_;  // the last one used first
    int font_generations_ = 0;
    // The glyphs of the labels drawn through a layout, away from their
    // layouts. Made before the entries, which give their glyphs back to it.
    std::pmr::unsynchronized_pool_resource glyph_memory_;
    // The labels drawn through a layout, by cell.
    std::unordered_map<const Cell*, Entry> entries_;
    LaterBlends later_;
    GlyphMasks masks_;
    GlyphAdvances advances_;
};

}  // namespace tarnel::paint
