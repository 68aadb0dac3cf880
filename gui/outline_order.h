#pragma once
// The outline's rules that need no widget: the order of the pieces from base
// to apex and when a reported path names another piece.
#include <cstdint>
#include <memory>
#include <vector>

#include "state/item.h"

class Piece;

// Ids from a piece down to one state item (piece, cell or synapse); the
// cochlea has no element. Resolved on the cochlea with get_child_at_indices.
using TreeIndexPath = std::vector<std::int64_t>;

// The pieces among `children`, by relative order from base to apex; equal
// orders keep the order of `children`, and pieces without an order follow
// the ordered ones in that order too.
std::vector<std::shared_ptr<Piece>> base_to_apex(const StateItem::ChildMap& children);

// Whether reporting `path` after `previous` announces another piece: always
// for the first report (no previous path), else when the piece ids differ.
bool names_another_piece(const TreeIndexPath& previous, const TreeIndexPath& path);
