/*
 * Compares only the leading piece ids; an empty path counts as a change.
 */
#include "gui/outline_order.h"

bool names_another_piece(const TreeIndexPath& previous, const TreeIndexPath& path) {
    if (!path.empty() && !previous.empty()) return path.front() != previous.front();
    return true;
}
