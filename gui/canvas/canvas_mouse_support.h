#pragma once
// Helpers of the canvas's mouse steps: hit tests in image pixels (their
// limits are given already divided by the zoom, so that the reach stays put
// on screen), and taking back what a new drawing replaced.
#include <QPointF>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "gui/canvas/cell_index.h"
#include "state/cell.h"
#include "state/item.h"
#include "state/piece.h"

namespace tarnel::canvas_mouse {

// The first child of type T, in the order of `children`, whose distance (as
// `distance_of` reports it for `at`) is below `limit`; none when no child is
// that close. Children of other types are passed over.
template <typename T, typename Children, typename Distance>
std::shared_ptr<T> first_within(const Children& children, double limit, Distance distance_of) {
    for (const auto& [id, child] : children) {
        auto item = std::dynamic_pointer_cast<T>(child);
        if (item && distance_of(*item) < limit) return item;
    }
    return nullptr;
}

// The same over cells given in the piece's order (cells_near).
template <typename Distance>
const Cell* first_cell_within(const std::vector<const Cell*>& cells, double limit, Distance distance_of) {
    for (const Cell* cell : cells)
        if (distance_of(*cell) < limit) return cell;
    return nullptr;
}

// The cells of `index` (the piece's cells in the piece's order) whose box
// lies within `limit` of `at` along both axes, in that order: every point of
// a box's outline, its centre too, lies within its bounds, so no other cell
// has a corner, an edge or a centre that close.
// A box with a coordinate that is not a number has no bounds to find it by,
// yet its other corners may be near: such cells are taken too.
inline std::vector<const Cell*> cells_near(const tarnel::paint::CellIndex& index, const QPointF& at, double limit) {
    std::vector<std::size_t> places =
        index.visible_at({at.x() - limit, at.y() - limit, at.x() + limit, at.y() + limit});
    const auto& bounds = index.box_bounds();
    for (std::size_t i = 0; i < bounds.size(); ++i)
        if (std::isnan(bounds[i][0]) || std::isnan(bounds[i][1]) || std::isnan(bounds[i][2]) || std::isnan(bounds[i][3]))
            places.push_back(i);
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    std::vector<const Cell*> near;
    near.reserve(places.size());
    for (std::size_t i : places) near.push_back(index.boxed()[i]);
    return near;
}

// The cell of the piece's items that `cell` points to, to hold and change.
inline std::shared_ptr<Cell> held(const Cell* cell) {
    return cell ? std::static_pointer_cast<Cell>(const_cast<Cell*>(cell)->shared_from_this()) : nullptr;
}

// The cell of `cells` (in the piece's order, cells_near) whose key (`key_of`
// gives one, or none for a cell out of reach) is the smallest, the earliest
// on a tie; none when no cell has a key.
template <typename Key>
const Cell* best_cell_of(const std::vector<const Cell*>& cells, Key key_of) {
    const Cell* best = nullptr;
    decltype(key_of(std::declval<const Cell&>())) best_key;
    for (const Cell* cell : cells) {
        auto key = key_of(*cell);
        if (key && (!best_key || *key < *best_key)) best = cell, best_key = std::move(key);
    }
    return best;
}

// Index of the vertex nearest to `at` by squared distance, the earliest on a
// tie, when that squared distance is below `limit`.
template <typename Points, typename XY>
std::optional<int> nearest_vertex_within(const Points& points, const QPointF& at, double limit, XY xy_of) {
    double best = 1e10;
    int index = 0;
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        const QPointF v = xy_of(points[static_cast<std::size_t>(i)]);
        const double d = (v.x() - at.x()) * (v.x() - at.x()) + (v.y() - at.y()) * (v.y() - at.y());
        if (d < best) best = d, index = i;
    }
    if (points.empty() || !(best < limit)) return std::nullopt;
    return index;
}

// Empties `field`, which keeps what a new drawing replaced on its piece, after
// handing that piece and what it kept to `put_back`. Nothing is put back when
// nothing is kept, the piece is gone, or, with `unless_active`, the piece is
// `active` (the finished drawing went there). `put_back` may take what it is
// given apart: the field is emptied in any case.
template <typename Kept, typename PutBack>
void put_back_kept(std::optional<Kept>& field, const std::shared_ptr<Piece>& active, bool unless_active,
                   PutBack put_back) {
    if (!field) return;
    struct Empty {
        std::optional<Kept>& field;
        ~Empty() { field.reset(); }
    } empty{field};
    const std::shared_ptr<Piece> piece = field->piece.lock();
    if (!piece || (unless_active && piece == active)) return;
    put_back(piece, *field);
}

}  // namespace tarnel::canvas_mouse
