#include "gui/canvas/cell_index.h"

#include <algorithm>
#include <string>

#include "gui/canvas/canvas_label_cache.h"
#include "gui/canvas/canvas_paint_support.h"

namespace tarnel::paint {

namespace {

std::array<double, 4> bounds_of(const tarnel::Coords<4>& c) {
    const auto [lx, hx] = std::minmax(c[0], c[2]);
    const auto [ly, hy] = std::minmax(c[1], c[3]);
    return {lx, ly, hx, hy};
}

}  // namespace

void CellIndex::bring(const Piece& piece, std::uint64_t key) {
    if (piece_ != &piece || key_ != key) gather(piece, key);
}

void CellIndex::bring_label_shapes() {
    if (label_shapes_.size() == boxed_.size()) return;
    label_shapes_.clear();
    label_shapes_.reserve(boxed_.size());
    // Cells that are gone leave their shapes behind; they go when they outnumber the cells.
    if (kept_shapes_.size() > 2 * boxed_.size() + 1024) kept_shapes_.clear();
    for (const Cell* cell : boxed_) {
        KeptShape& kept = kept_shapes_[cell];
        if (kept.shape.second == 0 || kept.id != cell->id || kept.type != cell->type ||
            kept.frequency != cell->frequency) {
            const std::string text = diagnostic_label_text(*cell);
            int lines = 0, longest = 0;
            for (std::size_t from = 0; from <= text.size(); ++lines) {
                const std::size_t end = std::min(text.find('\n', from), text.size());
                longest = std::max(longest, static_cast<int>(end - from));
                from = end + 1;
            }
            kept = {cell->id, cell->type, cell->frequency, {longest, lines}};
        }
        label_shapes_.push_back(kept.shape);
    }
}

void CellIndex::gather(const Piece& piece, std::uint64_t key) {
    piece_ = &piece;
    key_ = key;
    boxed_.clear();
    boxed_bounds_.clear();
    line_bounds_.clear();
    centres_.clear();
    box_marks_.clear();
    lines_.clear();
    label_shapes_.clear();
    // One walk over the children, in the map's order: the cells with a
    // well-formed box, and every cell's line to the path.
    for (const auto& [id, child] : piece.children) {
        const auto* cell = tarnel::child_as<Cell>(child.get());
        if (!cell) continue;
        if (has_box(*cell)) {
            boxed_.push_back(cell);
            boxed_bounds_.push_back(bounds_of(cell->bbox));
            centres_.push_back(cell->get_cell_center());
            box_marks_.push_back(box_mark(*cell));
        }
        if (!cell->line_to_closest_path) continue;
        const auto& l = *cell->line_to_closest_path;
        lines_.emplace_back(l[0], l[1], l[2], l[3]);
        line_bounds_.push_back(bounds_of(l));
    }
    std::tie(synapse_first_, synapse_second_) = piece.get_synapse_pos_as_QPoints();
}

std::vector<std::size_t> CellIndex::visible_at(const std::vector<double>& window) const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < boxed_.size(); ++i) {
        const auto& b = boxed_bounds_[i];
        if (b[2] >= window[0] && b[0] <= window[2] && b[3] >= window[1] && b[1] <= window[3]) out.push_back(i);
    }
    return out;
}

std::vector<const Cell*> CellIndex::visible(const std::vector<double>& window) const {
    std::vector<const Cell*> out;
    for (std::size_t i : visible_at(window)) out.push_back(boxed_[i]);
    return out;
}

}  // namespace tarnel::paint
