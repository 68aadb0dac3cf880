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

// The same, kept for the last map counted at the items' revision it was
// counted at: the footer and the piece card count after every report of
// the state (a click that selects a box reports it three times, and each
// count of a piece of 80,000 cells waits on memory for each), which changes
// no count unless the revision moved. The GUI thread's panels alone ask.
inline ChildCounts count_children_kept(const StateItem::ChildMap& children) {
    struct Kept {
        const StateItem::ChildMap* map = nullptr;
        std::uint64_t revision = 0;
        ChildCounts counts;
    };
    thread_local Kept kept;
    const std::uint64_t now = StateItem::revision();
    if (kept.map != &children || kept.revision != now) kept = {&children, now, count_children(children)};
    return kept.counts;
}

}  // namespace tarnel
