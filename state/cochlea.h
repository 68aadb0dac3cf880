#pragma once
// Root of the annotation state tree. Its children are the pieces; its first
// selected id names the active piece. It has no outline row of its own and
// keeps its pieces' rows as the outline's top level.
#include <memory>
#include <vector>

#include "state/item.h"

class Piece;

class Cochlea : public StateItem {
public:
    Cochlea(std::int64_t id, const Ptr& parent);

    void _get_bbox() override {}
    void add_child(const Ptr& item) override;
    std::vector<Ptr> get_selected_children() const override;

    // The active piece, or null when nothing is selected; KeyError when the
    // selected id names no child.
    Ptr get_selected_child() const;
    // The active piece as a Piece; null when nothing is selected or the
    // selected child is not a piece.
    std::shared_ptr<Piece> get_selected_piece() const;
    void set_selected_for_all_children(const std::vector<std::int64_t>& index);
    void set_selected_for_all_children(std::int64_t index) { set_selected_for_all_children(std::vector{index}); }
    Ptr delete_selected_piece();

    // The pieces' outline rows in the order they were added (removed pieces
    // included). A row whose piece no longer exists reads as null.
    std::vector<TreeWidgetItem*> top_level_tree_items() const;
    TreeWidgetItem* getLatestTreeItem() const;

    std::string class_name() const override { return "Cochlea"; }

private:
    // Pieces are not kept alive by this list: their images are large.
    std::vector<std::weak_ptr<StateItem>> _top_level_owners;
};
