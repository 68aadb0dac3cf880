#pragma once
// The diagnostic labels of the canvas, each laid out once: laying out 20,000
// three-line texts anew every frame is most of a zoomed-out frame.
#include <QFont>
#include <QPainter>
#include <QPoint>
#include <QRectF>
#include <QTextLayout>
#include <QTransform>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gui/canvas/label_advances.h"
#include "gui/canvas/label_glyphs.h"
#include "state/cell.h"

namespace tarnel::paint {

struct BandState;

// The label text of a cell: id, type and frequency (an unset frequency and a
// frequency of 0 alike show -1.00kHz), one to a line.
std::string diagnostic_label_text(const Cell& cell);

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
    // Draws the label of `cell` in `rect` as painter.drawText(rect, text)
    // draws it, with the painter's font and pen, to the pixel. A label that
    // fits its box unwrapped (clipped to the box, as drawText clips it, where
    // the box is too low for it) is drawn from its lines laid out as drawText
    // lays them out, made once per cell and made again when the
    // cell's id, type or frequency, the font or the device's logical
    // resolution (which sizes the font, and which fonts do not compare) changed.
    // With `glyphs` (the painter's glyph target, found once for many labels),
    // the lines are blended from kept glyphs where their masks can be kept,
    // and in a font of another size placed from the glyphs' advances without
    // being laid out again where the advances can be found. A `stamp` of the
    // cell's label text (CellIndex::label_texts, new with every other text)
    // that the label was last drawn with tells it unchanged without reading
    // the cell; 0 says nothing.
    void draw(QPainter& painter, const Cell& cell, const QRectF& rect, const GlyphTarget* glyphs = nullptr,
              std::uint64_t stamp = 0);

    // The lines of the label of `cell` as draw places them from glyphs in
    // `rect` in `font` on `device`, laid out left to right: none where draw
    // would wrap or clip the label, or its lines are not one glyph a character.
    // A `stamp` tells the label unchanged as draw's does. Given `cut`, a label
    // merely too low for its box (which cuts it below) gives its lines too,
    // and `*cut` tells whether it is cut.
    std::span<const GlyphLine> glyph_lines(const Cell& cell, const QRectF& rect, const QFont& font,
                                           const QPaintDevice& device, std::uint64_t stamp = 0, bool* cut = nullptr);

    // Asks the processor for where the label of `cell` is found, a few labels
    // ahead of drawing it: cells and their places lie far apart in memory.
    void prefetch(const Cell* cell) const { places_.prefetch(cell); }

    // Forgets every layout (cells that are gone leave theirs behind until then).
    void clear();
    std::size_t size() const { return entries_.size(); }

private:
    // A font (its generation), the logical resolution it is sized for and a direction.
    struct Key {
        int font = -1;
        QPoint dpi;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool operator==(const Key&) const = default;
    };
    // What a label drawn again reads first, then what its layout needs.
    struct Entry {
        std::uint64_t stamp = 0;  // of the text, where one was given
        std::int64_t id = 0;
        std::optional<double> frequency;
        // Where the glyphs of every line were last placed, in the cache's
        // placing epoch `epoch` (0: nowhere), the label at `at`: a frame of
        // that epoch (the same transform and masks, which a threshold step
        // keeps) takes them again for a label at the same place. Next to what
        // a label drawn again reads first.
        std::uint64_t epoch = 0;
        QPointF at;
        std::optional<std::pmr::vector<PlacedGlyph>> placed_glyphs;
        std::string type;
        std::string text;
        std::unique_ptr<QTextLayout> layout;  // laid out for `laid`
        Key laid;
        LabelLines laid_lines;  // as the layout has them
        // The glyphs of every line, or none: found first from a layout, they
        // stay through changes of the font's size; placed for `placed`.
        std::optional<std::pmr::vector<GlyphLine>> glyphs;
        Key placed;
        LabelLines lines;  // for `sized`
        Key sized;
    };
    // The entry of `cell`, made for its label as it is now (as `stamp` tells, where not 0).
    Entry& entry_of(const Cell& cell, std::uint64_t stamp = 0);
    Key key_of(const QFont& font, const QPaintDevice* device, Qt::LayoutDirection direction);
    void size(Entry& entry, const QFont& font, const Key& key, bool from_glyphs);
    static void lay_out(Entry& entry, const QFont& font, const Key& key);
    void place_glyphs(Entry& entry, const Key& key);
    // Whether the entry's glyphs are placed for the label at `at` on the
    // target, placed anew where they were not: false where a line's glyphs
    // cannot all be kept.
    bool placed(Entry& entry, QPointF at, const GlyphTarget& target);
    // The generation of `font`: the last one's while the font is equal to
    // it (a copy of it is, found without comparing the two), a new one else.
    int font_generation(const QFont& font);
    QFont font_;
    int font_generation_ = 0;
    // The labels' glyphs, in blocks taken in the order the labels were first
    // drawn, away from their layouts: a frame reads them one after the other.
    // Made before the entries, which give their glyphs back to it.
    std::pmr::unsynchronized_pool_resource glyph_memory_;
    // The entries in the order their cells were first drawn (the order
    // frames draw them in), each cell's found by its address in a table of
    // open addressing: a label drawn again reads a slot and its entry, not
    // a hash node scattered in memory.
    std::vector<Entry> entries_;
    class Places {
    public:
        static constexpr std::uint32_t kNone = ~std::uint32_t(0);
        std::uint32_t find(const Cell* cell) const;
        void prefetch(const Cell* cell) const {
            if (!slots_.empty()) __builtin_prefetch(&slots_[slot_of(cell)]);
        }
        void add(const Cell* cell, std::uint32_t entry);
        void clear();

    private:
        struct Slot {
            const Cell* cell = nullptr;
            std::uint32_t entry = kNone;
        };
        std::vector<Slot> slots_;  // a power of two of them, at most half taken
        std::size_t taken_ = 0;
        std::size_t slot_of(const Cell* cell) const;
    };
    Places places_;
    GlyphMasks masks_;
    GlyphAdvances advances_;
    // The transform and the masks' generation glyphs are placed under now,
    // and the epoch they make, new with every change of either.
    QTransform placing_matrix_;
    std::uint64_t placing_masks_ = 0, epoch_ = 0;
};

}  // namespace tarnel::paint
