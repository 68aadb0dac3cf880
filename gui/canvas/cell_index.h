#pragma once
// The piece's marks as the canvas's layers walk them, gathered once for each
// change of the items: the cells with a box and their bounds, the cells'
// lines to the path, the synapses' keypoints, the evaluation region's tiles. A layer drawn in bands walks
// them in every band, and a walk over the piece's children (a map of shared
// items, each asked for its kind) costs more than most bands draw.
#include <QLineF>
#include <QPointF>
#include <array>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QRectF>

#include "gui/canvas/bounds_grid.h"
#include "gui/canvas/canvas_paint_support.h"
#include "lib/roi.h"
#include "state/cell.h"
#include "state/piece.h"

namespace tarnel::paint {

// A tile of the evaluation region as drawn on an image of `rows` × `columns`
// pixels: pulled back inside it (the stored tile stays as it is), each size
// bounded by its own axis, so a tile larger than a narrow image is cut, not
// pushed outside it.
QRectF region_tile_drawn(const SquareTile& tile, double rows, double columns);

class CellIndex {
public:
    // Gathers the marks of `piece` anew unless they were gathered from it at `key`.
    void bring(const Piece& piece, std::uint64_t key);
    // The same, where the items changed since `from` by the threshold step
    // `step` alone (Piece::last_threshold_step): marks gathered at `from`
    // are brought by dropping and adding its cells' alone, which leaves them
    // as a gathering would (the accepted cells join the piece's children
    // last, in the step's order).
    void bring(const Piece& piece, std::uint64_t key, std::uint64_t from, const Piece::ThresholdStep& step);
    // Takes the marks gathered from `piece` at `from` as those at `key`,
    // where the items changed between by nothing the marks hold (the
    // selection alone); gathers them anew where they were not gathered so.
    void rekey(const Piece& piece, std::uint64_t from, std::uint64_t key);
    // Gathers the shapes of the cells' label texts unless they were (only a
    // layer drawn in bands asks for them, to leave out far labels unlaid).
    void bring_label_shapes();

    // The cells with a box whose box touches `window` ([x0, y0, x1, y1],
    // image pixels), in the piece's order: as Cell::is_visible tells.
    std::vector<const Cell*> visible(const std::vector<double>& window) const;
    // The same as places in the lists below.
    std::vector<std::size_t> visible_at(const std::vector<double>& window) const;
    // The places of those whose box touches any of `windows`, each once, in
    // order; only those from place `from` on where given.
    std::vector<std::size_t> visible_at_any(const std::vector<std::vector<double>>& windows,
                                            std::size_t from = 0) const;
    // The cells with a box, their box bounds [low x, low y, high x, high y],
    // their centres (Cell::get_cell_center), and (once their shapes are brought)
    // their label texts' longest line and number of lines, in characters.
    const std::vector<const Cell*>& boxed() const { return boxed_; }
    const std::vector<std::array<double, 4>>& box_bounds() const { return boxed_bounds_; }
    const std::vector<Cell::Point>& centres() const { return centres_; }
    // What their boxes are drawn from, read here rather than from cells
    // scattered over the heap (a walk of 20,000 would wait on memory for each).
    const std::vector<BoxMark>& box_marks() const { return box_marks_; }
    const std::vector<std::pair<int, int>>& label_shapes() const { return label_shapes_; }
    // The longest line of them all and the most lines (0, 0 while none are brought).
    std::pair<int, int> label_shape_bound() const { return label_shape_bound_; }
    // Brought with the shapes: what each label's text is written from (the
    // cell's id, frequency as shown, type as a place in `label_types`) and
    // whether the cell is an OHC (whose pen its dot and label take), read
    // here in order rather than from cells scattered over the heap.
    struct LabelText {
        std::int64_t id = 0;
        double frequency = 0;
        std::uint32_t type = 0;
        bool ohc = false;
        bool operator==(const LabelText&) const = default;
    };
    const std::vector<LabelText>& label_texts() const { return label_texts_; }
    const std::vector<std::string>& label_types() const { return label_types_; }
    // The cells' lines to the path (image pixels), in the piece's order, with
    // their bounds [low x, low y, high x, high y].
    const std::vector<QLineF>& lines() const { return lines_; }
    const std::vector<std::array<double, 4>>& line_bounds() const { return line_bounds_; }
    // The places of the lines whose bounds touch `window`, in order.
    std::vector<std::size_t> lines_at(const std::vector<double>& window) const;
    // The same for any of `windows`, each once, in order.
    std::vector<std::size_t> lines_at_any(const std::vector<std::vector<double>>& windows) const;
    // The evaluation region's tiles as drawn (region_tile_drawn), in the
    // piece's order, and the places of those whose rectangle touches any of
    // `windows` (edges included), each once, in order; a tile of a size or
    // place that is not a number touches every window.
    const std::vector<QRectF>& region_tiles() const { return region_tiles_; }
    std::vector<std::size_t> region_tiles_at_any(const std::vector<std::vector<double>>& windows) const;
    // The synapses' first and second keypoints, as Piece::get_synapse_pos_as_QPoints gives them.
    const std::vector<QPointF>& synapse_first() const { return synapse_first_; }
    const std::vector<QPointF>& synapse_second() const { return synapse_second_; }

private:
    void gather(const Piece& piece, std::uint64_t key);
    // Whether each of the step's dropped cells has its marks here, and then
    // its dropped cells dropped and its accepted ones added.
    bool follow_step(const Piece::ThresholdStep& step);
    void add(const Cell& cell);
    void file();
    // The cell's label text and its shape, at the lists' end.
    void add_label_shape(const Cell& cell);

    const Piece* piece_ = nullptr;
    std::uint64_t key_ = 0;
    std::vector<const Cell*> boxed_;
    std::vector<std::array<double, 4>> boxed_bounds_;
    std::vector<Cell::Point> centres_;
    std::vector<BoxMark> box_marks_;
    std::vector<std::pair<int, int>> label_shapes_;  // empty until brought
    std::vector<LabelText> label_texts_;            // beside them
    std::vector<std::string> label_types_;          // the types they name
    std::unordered_map<std::string, std::uint32_t> label_type_places_;  // and each one's place
    std::pair<int, int> label_shape_bound_;
    std::vector<QLineF> lines_;
    std::vector<std::array<double, 4>> line_bounds_;
    std::vector<const Cell*> line_cells_;  // whose line each is
    std::vector<QRectF> region_tiles_;
    std::vector<std::array<double, 4>> region_tile_bounds_;
    BoundsGrid box_grid_, line_grid_, region_tile_grid_;
    std::vector<QPointF> synapse_first_, synapse_second_;
};

}  // namespace tarnel::paint
