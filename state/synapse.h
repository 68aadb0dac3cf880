#pragma once
// A synapse: the leaf of the state tree, marked by two keypoints (image pixels).
// It never has children or a selection; asking for either is refused.
#include <any>
#include <utility>
#include <vector>

#include "state/item.h"
#include "utils/coords.h"

class Synapse : public StateItem {
public:
    Synapse(double x0, double y0, double x1, double y1, std::int64_t id, const Ptr& parent,
            std::any mask = {}, double score = 1.0);

    tarnel::Coords<2> pos0;  // keypoint 0 [x, y]; the canvas replaces it while dragging
    tarnel::Coords<2> pos1;  // keypoint 1 [x, y]
    std::any mask;             // stored as given; nothing reads it (empty: none)
    std::any area;             // always none

    void _get_bbox() override;
    std::size_t num_children() const override;
    const ChildMap& iter_children() const override;
    void add_child(const Ptr& item) override;
    void set_selected_children(const std::vector<std::int64_t>& ids) override;
    std::vector<Ptr> get_selected_children() const override;
    void set_selected_to_none() override;

    void make_selected();
    std::pair<QPointF, QPointF> as_QPointF() const;
    void get_synapse_area() const;
    void set_synapse_mask(std::any new_mask);
    // (squared distance, keypoint index) of the nearer keypoint; ties give 0.
    std::pair<double, int> dist_to_closest_keypoint(double x, double y) const;

    std::string class_name() const override { return "Synapse"; }
};
