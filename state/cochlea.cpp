/*
 * Keeps pieces in two places: the children, which selection and deletion go through, and a list of
 * weak references in order of adding, which the outline rows are read from. Deletion leaves the
 * list alone, so a removed piece keeps its place there and its row reads as null once the piece is
 * destroyed. The first selected id decides which piece the getters and deletion act on.
 */
#include "state/cochlea.h"

#include "gui/outline_entry.h"
#include "state/piece.h"
#include "utils/errors.h"

Cochlea::Cochlea(std::int64_t id, const Ptr& parent) : StateItem(id, parent, 1.0) {}

void Cochlea::add_child(const Ptr& item) {
    if (!item) return;
    children.insert_or_assign(item->id, item);
    _top_level_owners.push_back(item);
    changed();
}

std::vector<StateItem::Ptr> Cochlea::get_selected_children() const { throw tarnel::NotImplementedError(); }

StateItem::Ptr Cochlea::get_selected_child() const {
    if (selected.empty()) return nullptr;
    return children.at(selected.front());
}

std::shared_ptr<Piece> Cochlea::get_selected_piece() const {
    return std::dynamic_pointer_cast<Piece>(get_selected_child());
}

void Cochlea::set_selected_for_all_children(const std::vector<std::int64_t>& index) {
    Ptr current = shared_from_this();
    for (std::int64_t i : index) {
        if (!current)
            throw tarnel::IndexError("no item is selected to descend into for index " + tarnel::text::of(i));
        // For {4, 7}, 4 is selected here, then 7 inside child 4; a throw deeper down leaves the
        // outer selections made.
        current->set_selected_children({i});
        // The root's get_selected_children throws, so its step down uses the single-child getter.
        if (auto* cochlea = dynamic_cast<Cochlea*>(current.get())) {
            current = cochlea->get_selected_child();
        } else {
            auto chosen = current->get_selected_children();
            if (chosen.empty()) throw tarnel::IndexError("list index out of range");
            current = chosen.front();
        }
    }
}

StateItem::Ptr Cochlea::delete_selected_piece() {
    Ptr piece = get_selected_child();
    if (!piece) throw tarnel::RuntimeError("no piece is selected");
    return remove_child(piece->id);
}

std::vector<TreeWidgetItem*> Cochlea::top_level_tree_items() const {
    std::vector<TreeWidgetItem*> rows;
    rows.reserve(_top_level_owners.size());
    for (const auto& owner : _top_level_owners) {
        auto piece = owner.lock();
        // The pointer is borrowed: the lock ends with this iteration and no longer keeps the piece
        // alive.
        rows.push_back(piece ? piece->tree_item.get() : nullptr);
    }
    return rows;
}

TreeWidgetItem* Cochlea::getLatestTreeItem() const {
    if (_top_level_owners.empty()) throw tarnel::IndexError("list index out of range");
    auto piece = _top_level_owners.back().lock();
    return piece ? piece->tree_item.get() : nullptr;
}
