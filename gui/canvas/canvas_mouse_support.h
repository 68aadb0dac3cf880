#pragma once
// Helpers of the canvas's mouse steps: hit tests in image pixels (their
// limits are given already divided by the zoom, so that the reach stays put
// on screen), and taking back what a new drawing replaced.
#include <QPointF>
#include <memory>
#include <optional>
#include <utility>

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

// The child of type T whose key (`key_of` gives one, or none for a child out
// of reach) is the smallest, the earliest in the order of `children` on a tie;
// none when no child has a key. Children of other types are passed over.
template <typename T, typename Children, typename Key>
std::shared_ptr<T> best_of(const Children& children, Key key_of) {
    std::shared_ptr<T> best;
    decltype(key_of(std::declval<const T&>())) best_key;
    for (const auto& [id, child] : children) {
        auto item = std::dynamic_pointer_cast<T>(child);
        if (!item) continue;
        auto key = key_of(*item);
        if (key && (!best_key || *key < *best_key)) best = std::move(item), best_key = std::move(key);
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
