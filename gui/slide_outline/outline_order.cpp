#include "gui/outline_order.h"

#include <algorithm>

#include "state/piece.h"

std::vector<std::shared_ptr<Piece>> base_to_apex(const StateItem::ChildMap& children) {
    std::vector<std::shared_ptr<Piece>> pieces;
    pieces.reserve(children.size());
    for (const auto& [id, child] : children)
        if (auto piece = std::dynamic_pointer_cast<Piece>(child)) pieces.push_back(std::move(piece));
    std::stable_sort(pieces.begin(), pieces.end(), [](const auto& a, const auto& b) {
        if (!a->relative_order || !b->relative_order) return a->relative_order.has_value() && !b->relative_order;
        return *a->relative_order < *b->relative_order;
    });
    return pieces;
}

bool names_another_piece(const TreeIndexPath& previous, const TreeIndexPath& path) {
    if (!path.empty() && !previous.empty()) return path.front() != previous.front();
    return true;
}
