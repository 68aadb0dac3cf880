#include "gui/canvas/kept_labels.h"

#include <algorithm>
#include <unordered_set>

namespace tarnel::paint {

namespace {

// Whether `kept` holds the first cells of `boxed`, in their order.
bool leads(const std::vector<const Cell*>& kept, std::span<const Cell* const> boxed) {
    return kept.size() <= boxed.size() && std::equal(kept.begin(), kept.end(), boxed.begin());
}

}  // namespace

std::optional<LabelsStart> labels_start(const KeptLabels& last, bool last_fits, const KeptLabels& before,
                                        bool before_fits, std::uint64_t from, std::span<const Cell* const> dropped,
                                        std::span<const Cell* const> boxed) {
    // Nothing but this step changed the items since last was drawn.
    if (!last.revision || *last.revision != from) return std::nullopt;
    if (last_fits && dropped.empty() && leads(last.cells, boxed)) return LabelsStart{0, last.cells.size()};
    // Before holds the cells last was drawn over, and nothing but the step
    // that appended the rest to last changed them since.
    if (!before_fits || !before.revision || last.drawn_over != before.revision ||
        before.cells.size() > last.cells.size() || !leads(before.cells, last.cells))
        return std::nullopt;
    const std::unordered_set<const Cell*> appended(last.cells.begin() + static_cast<std::ptrdiff_t>(before.cells.size()),
                                                   last.cells.end());
    if (!std::all_of(dropped.begin(), dropped.end(), [&](const Cell* c) { return appended.contains(c); }))
        return std::nullopt;
    if (!leads(before.cells, boxed)) return std::nullopt;
    return LabelsStart{1, before.cells.size()};
}

}  // namespace tarnel::paint
