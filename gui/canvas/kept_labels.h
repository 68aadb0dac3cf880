#pragma once
// The layer over the aids as the cells' dots and labels leave it, before
// anything is drawn over them, kept from frames after a threshold step. The
// labels are drawn in the order of the cells with a box, and a step appends
// the cells it accepts to that order: where the cells a kept drawing holds
// are still the first ones, a frame starts from its pixels and draws only
// the cells after them, which equals drawing them all. A slider dragged
// back drops the cells the step before appended, which the drawing kept
// before that step never held.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gui/canvas/canvas_layers.h"

class Cell;

namespace tarnel::paint {

struct KeptLabels {
    // Keyed by the layer's inputs but the items' revision.
    KeptLayer layer;
    // The items' revision its pixels show; none: it serves no frame.
    std::optional<std::uint64_t> revision;
    // The revision of the kept labels it was drawn over, where it was.
    std::optional<std::uint64_t> drawn_over;
    // The cells with a box whose dots and labels it holds, in drawing order.
    std::vector<const Cell*> cells;
};

// What a frame after a threshold step from revision `from`, which dropped
// `dropped`, can start its labels from, given the cells with a box now
// (`boxed`, in drawing order) and the two kept drawings (`last`, and the
// one `before` it) with whether each was kept for this frame's inputs: the
// drawing (0: last, 1: before) and the first cell to draw over it. Last
// serves a step that dropped none of its cells; the one before, a step that
// dropped only cells last added to it, when last was drawn over it.
struct LabelsStart {
    int kept = 0;
    std::size_t cells_from = 0;
};
std::optional<LabelsStart> labels_start(const KeptLabels& last, bool last_fits, const KeptLabels& before,
                                        bool before_fits, std::uint64_t from, std::span<const Cell* const> dropped,
                                        std::span<const Cell* const> boxed);

}  // namespace tarnel::paint
