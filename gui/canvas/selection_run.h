#pragma once
// The items' revisions over which the canvas's own clicks changed the
// active piece's selection and nothing else: a frame whose layers were
// drawn at a revision within the run, finding the revision still at its
// end, need draw anew only where the selection's marks changed, and the
// marks the layers walk are those gathered before it.
#include <cstdint>

namespace tarnel::paint {

class SelectionRun {
public:
    // A change of the selection alone that took the items' revision from
    // `before` to `after` with `counts` counts of its own: any other count
    // between them ends the run; one that follows the run's end lengthens it.
    void note(std::uint64_t before, std::uint64_t after, std::uint64_t counts) {
        if (after != before + counts) {
            *this = {};
            return;
        }
        if (to_ == 0 || to_ != before) from_ = before;
        to_ = after;
    }
    // Whether the items at revision `now` differ from those at `drawn` by the run's changes alone.
    bool covers(std::uint64_t drawn, std::uint64_t now) const {
        return drawn == now || (to_ != 0 && now == to_ && from_ <= drawn && drawn <= to_);
    }

private:
    std::uint64_t from_ = 0, to_ = 0;
};

}  // namespace tarnel::paint
