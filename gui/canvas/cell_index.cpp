#include "gui/canvas/cell_index.h"

#include <algorithm>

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
    if (piece_ == &piece && key_ == key) return;
    piece_ = &piece;
    key_ = key;
    boxed_ = cells_of(piece.children);
    boxed_bounds_.clear();
    boxed_bounds_.reserve(boxed_.size());
    for (const Cell* cell : boxed_) boxed_bounds_.push_back(bounds_of(cell->bbox));
    lines_.clear();
    line_bounds_.clear();
    for (const auto& [id, child] : piece.children) {
        const auto* cell = as<Cell>(child.get());
        if (!cell || !cell->line_to_closest_path) continue;
        const auto& l = *cell->line_to_closest_path;
        lines_.emplace_back(l[0], l[1], l[2], l[3]);
        line_bounds_.push_back(bounds_of(l));
    }
    std::tie(synapse_first_, synapse_second_) = piece.get_synapse_pos_as_QPoints();
}

std::vector<const Cell*> CellIndex::visible(const std::vector<double>& window) const {
    std::vector<const Cell*> out;
    for (std::size_t i = 0; i < boxed_.size(); ++i) {
        const auto& b = boxed_bounds_[i];
        if (b[2] >= window[0] && b[0] <= window[2] && b[3] >= window[1] && b[1] <= window[3])
            out.push_back(boxed_[i]);
    }
    return out;
}

}  // namespace tarnel::paint
