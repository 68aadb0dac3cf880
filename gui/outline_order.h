#pragma once
// The outline's rule that needs no widget: when a reported path names another
// piece. (The pieces' order from base to apex is state/piece_order.h's.)
#include <cstdint>
#include <vector>

// Ids from a piece down to one state item (piece, cell or synapse); the
// cochlea has no element. Resolved on the cochlea with get_child_at_indices.
using TreeIndexPath = std::vector<std::int64_t>;

// Whether reporting `path` after `previous` announces another piece: always
// for the first report (no previous path), else when the piece ids differ.
bool names_another_piece(const TreeIndexPath& previous, const TreeIndexPath& path);
