#pragma once
// Base node of the annotation state tree: cochlea -> pieces -> cells -> synapses.
// Items are held by std::shared_ptr; the parent link is weak and never owns.
// Each item (but the cochlea) owns its outline row through `tree_item`.
#include <QPointF>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/row_owner.h"
#include "utils/coords.h"
#include "utils/ordered_map.h"

class StateItem : public std::enable_shared_from_this<StateItem> {
public:
    using Ptr = std::shared_ptr<StateItem>;
    using ChildMap = tarnel::OrderedMap<std::int64_t, Ptr>;

    StateItem(std::int64_t id, const Ptr& parent, double score);
    virtual ~StateItem();
    StateItem(const StateItem&) = delete;
    StateItem& operator=(const StateItem&) = delete;

    std::int64_t id;
    ChildMap children;                       // accepted children, insertion order
    std::vector<std::int64_t> selected;      // ids of selected children, selection order
    ChildMap _candidate_children;            // a piece keeps every candidate here
    std::vector<std::int64_t> _candidate_selected;
    RowOwner tree_item;                      // own outline row; none for the cochlea
    std::weak_ptr<StateItem> parent;
    tarnel::Coords<4> bbox;                  // [x0, y0, x1, y1] in image pixels
    bool visible = true;
    double score;
    bool _children_changed = false;

    // Walks `children` along a top-down id path; an empty path gives this item.
    Ptr get_child_at_indices(const std::vector<std::int64_t>& indicies);
    void set_invisible();
    void set_visible();
    virtual void _get_bbox();
    std::pair<QPointF, QPointF> get_bbox_as_QPointF() const;
    tarnel::Coords<4>& get_bbox() { return bbox; }
    virtual std::size_t num_children() const;
    virtual const ChildMap& iter_children() const;
    Ptr get_parent() const { return parent.lock(); }
    virtual void add_child(const Ptr& item);
    void set_id(std::int64_t new_id);
    virtual void set_selected_children(const std::vector<std::int64_t>& ids);
    virtual std::vector<Ptr> get_selected_children() const;
    virtual void set_selected_to_none();
    void deselect_all();
    void deselect();
    void select();
    void add_selected(std::int64_t child_id);
    virtual Ptr remove_child(std::int64_t child_id);
    void take_tree_item(int index);

    // One count of the changes of what views draw from the items: children
    // added, removed or re-keyed, the selection, boxes, scores, visibility,
    // types, ground-truth marks, frequencies, lines to the path, keypoints, a
    // piece's path, region, tiles and live cells. Every method that changes
    // one of them counts itself; code that writes such a field directly calls
    // `changed()` after. Views that keep what they drew from the items (the
    // canvas's layers) compare the count instead of walking every item.
    static std::uint64_t revision();
    static void changed();

    // Text form in messages: the class name and the id, e.g. "Cell(id=3)".
    virtual std::string class_name() const { return "StateItem"; }
    std::string text_form() const;
};
