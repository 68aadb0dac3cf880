/*
 * Implements the tree node that holds children, their selection and an outline row, with one
 * process-wide count that advances on changes. An item's id is also its key in the parent's
 * children, and set_id keeps the two in step. Selection is a list of child ids held by the parent,
 * so select on a child ends in add_selected on its parent. add_child links outline rows as well,
 * while remove_child changes only the map and the selection; take_tree_item handles the row
 * separately.
 */
#include "state/item.h"

#include <algorithm>
#include <atomic>
#include <iostream>

#include "gui/outline_entry.h"
#include "utils/errors.h"
#include "utils/text_form.h"

using tarnel::text::of;

namespace {
// Items are made on worker threads too (detection, loading).
std::atomic<std::uint64_t> revision_count{1};
}  // namespace

// Relaxed order makes the counting itself atomic but orders no other memory, so seeing a new count
// does not by itself publish another thread's writes to an item.
std::uint64_t StateItem::revision() { return revision_count.load(std::memory_order_relaxed); }
void StateItem::changed() { revision_count.fetch_add(1, std::memory_order_relaxed); }

// A new or gone item counts too: it is mostly about to be added or was just removed.
StateItem::StateItem(std::int64_t id, const Ptr& parent, double score)
    : id(id), parent(parent), score(score) {
    changed();
}

StateItem::~StateItem() { changed(); }

// class_name is virtual, so messages show the subclass; called while this base is being
// constructed or destroyed, it would give "StateItem".
std::string StateItem::text_form() const { return class_name() + "(id=" + of(id) + ")"; }

StateItem::Ptr StateItem::get_child_at_indices(const std::vector<std::int64_t>& indicies) {
    // Requires that a shared_ptr already owns this item; otherwise shared_from_this throws. The
    // path {2, 5} leads to child 2 and then to that child's own child 5.
    Ptr current = shared_from_this();
    for (std::int64_t i : indicies) {
        auto it = current->children.find(i);
        if (it == current->children.end()) {
            std::string pairs = "[";
            bool first = true;
            for (const auto& [cid, child] : current->children) {
                if (!first) pairs += ", ";
                first = false;
                pairs += "(" + of(cid) + ", " + (child ? child->text_form() : std::string("None")) + ")";
            }
            pairs += "]";
            throw tarnel::ValueError("Attempting to index a " + text_form() + " with index " + of(indicies) +
                                     " but " + of(i) + " is not in " + pairs);
        }
        current = it->second;
    }
    return current;
}

void StateItem::set_invisible() {
    // The count advances even if the flag already had this value.
    visible = false;
    changed();
}
void StateItem::set_visible() {
    visible = true;
    changed();
}

void StateItem::_get_bbox() { throw tarnel::NotImplementedError(); }

std::pair<QPointF, QPointF> StateItem::get_bbox_as_QPointF() const {
    return {QPointF(bbox[0], bbox[1]), QPointF(bbox[2], bbox[3])};
}

std::size_t StateItem::num_children() const { return children.size(); }

const StateItem::ChildMap& StateItem::iter_children() const { return children; }

void StateItem::add_child(const Ptr& item) {
    if (!item) return;
    // A child already held under the same id is replaced. The item's parent link is not set here;
    // it comes from the constructor.
    children.insert_or_assign(item->id, item);
    changed();
    if (!tree_item)
        throw tarnel::RuntimeError(text_form() + " has no outline row to add a child row to");
    if (item->tree_item) tree_item->addChild(item->tree_item.get());
    _children_changed = true;
}

void StateItem::set_id(std::int64_t new_id) {
    if (new_id == id) return;  // re-keying to the own id changes nothing
    // The clash is checked before anything is written, so a refused id leaves the item and its
    // parent as they were.
    Ptr p = parent.lock();
    if (p && p->children.contains(new_id))
        throw tarnel::ValueError("id " + of(new_id) + " is already held by another child of " + p->text_form());
    const std::int64_t old_id = id;
    id = new_id;
    changed();
    if (!p) return;
    // The new key is stored before the old one is erased, so the map holds a reference to the item
    // throughout.
    p->children.insert_or_assign(new_id, shared_from_this());
    p->children.erase(old_id);
}

void StateItem::set_selected_children(const std::vector<std::int64_t>& ids) {
    std::vector<std::int64_t> kept;
    // Ids without a child are dropped, while order and repeats stay: with children 1 and 2, {2, 9,
    // 1} becomes {2, 1}.
    for (std::int64_t i : ids)
        if (children.contains(i)) kept.push_back(i);
    selected = std::move(kept);
    changed();
}

std::vector<StateItem::Ptr> StateItem::get_selected_children() const {
    std::vector<Ptr> out;
    out.reserve(selected.size());
    for (std::int64_t i : selected) out.push_back(children.at(i));  // KeyError carrying the id
    return out;
}

void StateItem::set_selected_to_none() {
    selected.clear();
    changed();
}

void StateItem::deselect_all() {
    // A child holds no selection of its own to drop (deselect does nothing):
    // no walk over every child, which a click on a piece of 80,000 cells
    // would wait for.
    selected.clear();
    changed();
}

// Selection lives in the parent: an item stays selected until the parent drops its id.
void StateItem::deselect() {}

void StateItem::select() {
    Ptr p = parent.lock();
    if (!p) throw tarnel::RuntimeError(text_form() + " has no parent to be selected in");
    p->add_selected(id);
}

void StateItem::add_selected(std::int64_t child_id) {
    // The id is stored unchecked and must belong to a held child, because get_selected_children
    // looks each one up.
    selected.push_back(child_id);
    changed();
}

StateItem::Ptr StateItem::remove_child(std::int64_t child_id) {
    if (!children.contains(child_id)) {
        std::cout << "Cannot delete child id " << of(child_id) << " from children " << of(children.keys())
                  << std::endl;
        throw tarnel::KeyError("Cannot delete child id!");
    }
    // The id leaves the selection along with the child, as a selected id without a child would
    // make get_selected_children fail.
    auto it = std::find(selected.begin(), selected.end(), child_id);
    if (it != selected.end()) selected.erase(it);
    changed();
    // The caller receives the map's reference; if it is the last one, discarding it destroys the
    // item.
    return children.pop(child_id);
}

void StateItem::take_tree_item(int index) {
    if (!tree_item) throw tarnel::RuntimeError(text_form() + " has no outline row");
    // The index goes straight to the outline row and is not looked up as a child id; the children
    // map stays unchanged.
    tree_item->takeChild(index);
}
