#pragma once
// The one order of a cochlea's pieces from base to apex, which every list of
// pieces follows (the outline, the import panel, the piece chooser).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "state/item.h"

class Piece;

namespace tarnel {

// Positions of the given relative orders from base to apex: smallest order
// first, unset orders after all set ones, ties in the given order.
std::vector<std::size_t> base_to_apex(const std::vector<std::optional<std::int64_t>>& orders);

// The pieces among `children` by their relative orders, by the rule above.
std::vector<std::shared_ptr<Piece>> base_to_apex(const StateItem::ChildMap& children);

}  // namespace tarnel
