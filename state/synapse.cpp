/*
 * Builds a synapse from two keypoints and keeps its bounding box in step with them. The box is a
 * copy, so code that moves a keypoint has to call _get_bbox again, which also reports the change.
 * Selection is held by the parent, and the child operations inherited from StateItem throw.
 */
#include "state/synapse.h"

#include <limits>
#include <utility>

#include "gui/outline_entry.h"
#include "utils/errors.h"

Synapse::Synapse(double x0, double y0, double x1, double y1, std::int64_t id, const Ptr& parent,
                 std::any mask, double score)
    : StateItem(id, parent, score), pos0{x0, y0}, pos1{x1, y1}, mask(std::move(mask)) {
    tree_item.reset(new TreeWidgetItem(QStringList{QString("Synapse %1").arg(id)}, id));
    tree_item->setCheckState(0, Qt::Checked);
    // Inside a constructor this virtual call runs Synapse's own version, and the keypoints are
    // already set.
    _get_bbox();
}

void Synapse::_get_bbox() {
    // Corners stand in keypoint order, unsorted: (10, 20) and (4, 5) give {10, 20, 4, 5}.
    bbox = {pos0[0], pos0[1], pos1[0], pos1[1]};
    changed();
}

std::size_t Synapse::num_children() const { throw tarnel::RuntimeError(); }
const StateItem::ChildMap& Synapse::iter_children() const { throw tarnel::RuntimeError(); }
void Synapse::add_child(const Ptr&) { throw tarnel::RuntimeError("cannot add to a synapse"); }
void Synapse::set_selected_children(const std::vector<std::int64_t>&) {
    throw tarnel::RuntimeError("Setting a selected synapse is nonsensicle");
}
std::vector<StateItem::Ptr> Synapse::get_selected_children() const {
    throw tarnel::RuntimeError("Synapse may not have a child.");
}
void Synapse::set_selected_to_none() { throw tarnel::RuntimeError(); }

void Synapse::make_selected() {
    Ptr p = get_parent();
    if (!p) throw tarnel::RuntimeError(text_form() + " has no parent to be selected in");
    // Passes this id alone as the parent's selection.
    p->set_selected_children({id});
}

std::pair<QPointF, QPointF> Synapse::as_QPointF() const {
    return {QPointF(pos0[0], pos0[1]), QPointF(pos1[0], pos1[1])};
}

void Synapse::get_synapse_area() const { throw tarnel::NotImplementedError(); }

void Synapse::set_synapse_mask(std::any new_mask) { mask = std::move(new_mask); }

std::pair<double, int> Synapse::dist_to_closest_keypoint(double x, double y) const {
    const double d[2] = {(pos0[0] - x) * (pos0[0] - x) + (pos0[1] - y) * (pos0[1] - y),
                         (pos1[0] - x) * (pos1[0] - x) + (pos1[1] - y) * (pos1[1] - y)};
    // Distances stay squared, so a hit radius must be squared as well. From (3, 4), keypoints (0,
    // 0) and (6, 8) both give 25, and the result is {25, 0}.
    const double m = d[1] < d[0] ? d[1] : d[0];
    for (int i = 0; i < 2; ++i)
        if (d[i] == m) return {m, i};
    // A coordinate is not a number: report no keypoint within any hit radius.
    return {std::numeric_limits<double>::infinity(), 0};
}
