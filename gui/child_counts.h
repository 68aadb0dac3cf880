#pragma once
// The cells and synapses directly under a piece, counted once for the piece
// card and the footer, which read the counts by different rules: the card
// counts only exact "IHC" as inner, the footer every cell not exactly "OHC".
#include <cstdint>
#include <string_view>

#include "state/cell.h"
#include "state/child_kind.h"
#include "state/item.h"
#include "state/synapse.h"

namespace tarnel {

struct ChildCounts {
    std::int64_t ihc = 0;          // type exactly "IHC"
    std::int64_t ohc = 0;          // type exactly "OHC"
    std::int64_t other_cells = 0;  // any other type text
    std::int64_t synapses = 0;     // synapses of a cell are not among them
};

inline ChildCounts count_children(const StateItem::ChildMap& children) {
    ChildCounts counts;
    for (const auto& entry : children) {
        const StateItem* child = entry.second.get();
        if (const auto* cell = child_as<Cell>(child)) {
            // Views of known length compare inline, without a call per cell.
            const std::string_view type = cell->type;
            if (type == std::string_view("IHC"))
                ++counts.ihc;
            else if (type == std::string_view("OHC"))
                ++counts.ohc;
            else
                ++counts.other_cells;
        }
        if (child_as<Synapse>(child)) ++counts.synapses;
    }
    return counts;
}

}  // namespace tarnel
