/*
 * Sorts positions instead of pieces: the map overload gathers pieces and orders in parallel lists,
 * then picks the pieces by the sorted positions.
 */
#include "state/piece_order.h"

#include <algorithm>
#include <numeric>

#include "state/piece.h"

namespace tarnel {

std::vector<std::size_t> base_to_apex(const std::vector<std::optional<std::int64_t>>& orders) {
    std::vector<std::size_t> positions(orders.size());
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
        const auto& x = orders[a];
        const auto& y = orders[b];
        // Two unset orders compare as equivalent, so the stable sort keeps their sequence; orders
        // {3, unset, 1} give positions {2, 0, 1}.
        if (!x || !y) return x.has_value() && !y.has_value();
        return *x < *y;
    });
    return positions;
}

std::vector<std::shared_ptr<Piece>> base_to_apex(const StateItem::ChildMap& children) {
    std::vector<std::shared_ptr<Piece>> pieces;
    std::vector<std::optional<std::int64_t>> orders;
    for (const auto& [id, child] : children)
        if (auto piece = std::dynamic_pointer_cast<Piece>(child)) {
            // Read before the move below, which leaves `piece` null; both pushes keep the two
            // lists aligned by index.
            orders.push_back(piece->relative_order);
            pieces.push_back(std::move(piece));
        }
    std::vector<std::shared_ptr<Piece>> ordered;
    ordered.reserve(pieces.size());
    for (std::size_t i : base_to_apex(orders)) ordered.push_back(pieces[i]);
    return ordered;
}

}  // namespace tarnel
