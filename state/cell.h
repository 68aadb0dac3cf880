#pragma once
// A hair cell: a state item with a box, a type ("OHC" or "IHC"), a score and,
// once a frequency path exists, a line to its nearest path point. Its children
// are synapses. Distances are plain Euclidean, in image pixels.
#include <array>
#include <concepts>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "state/channel_adjustment.h"
#include "state/item.h"

class Cell : public StateItem {
public:
    using Point = std::pair<double, double>;

    Cell(std::int64_t id, const Ptr& parent, double score, const tarnel::Coords<4>& bbox,
         std::optional<std::string> type = std::nullopt, std::optional<double> frequency = std::nullopt,
         std::optional<std::vector<std::vector<double>>> mask_verticies = std::nullopt);

    std::string type;  // "OHC" or "IHC"; empty until set_type when not given
    std::optional<double> frequency;  // kHz
    std::optional<std::vector<std::vector<double>>> mask_verticies;
    std::optional<tarnel::Coords<4>> line_to_closest_path;  // [x0, y0, x1, y1]

    void _get_bbox() override {}  // the box is stored, never derived

    bool groundTruth() const { return _ground_truth; }
    void setGroundTruth(bool value) {
        _ground_truth = value;
        changed();
    }
    void set_type(const std::string& new_type);
    void set_creator(std::optional<std::string> creator) { _creator = std::move(creator); }
    const std::optional<std::string>& get_creator() const { return _creator; }
    // Stores a copy: later changes of the piece's adjustments do not alter the record.
    void set_image_adjustments_at_creation(const std::optional<ChannelAdjustmentList>& adjustments);
    const std::optional<ChannelAdjustmentList>& get_image_adjustments_at_creation() const {
        return _image_adjustments_at_creation;
    }
    void set_as_edited() { _edited = true; }
    bool was_edited() const { return _edited; }
    void set_line_to_path(std::optional<tarnel::Coords<4>> line) {
        line_to_closest_path = std::move(line);
        changed();
    }
    // A list: empty for no line, else four numbers (ValueError otherwise).
    template <typename List>
        requires std::same_as<List, std::vector<double>>
    void set_line_to_path(const List& line) {
        line_to_closest_path = line.empty() ? std::nullopt : std::optional<tarnel::Coords<4>>(line);
        changed();
    }
    void clear_line_to_path() {
        line_to_closest_path.reset();
        changed();
    }

    Point get_cell_center() const;
    bool mouse_in_cell(double x, double y) const;
    // True when the box overlaps the window [x0, y0, x1, y1] (edges touching count).
    bool is_visible(const tarnel::Coords<4>& window) const;
    void _correct_bbox_order();
    // Top-left, bottom-left, bottom-right, top-right (top: the lower y).
    std::array<Point, 4> _get_bbox_corners() const;
    // Midpoints of the edges x0, y0, x1, y1, in that order.
    std::array<Point, 4> _get_bbox_edge_centers() const;
    // (distance, corner index into _get_bbox_corners), the first nearest on ties.
    std::pair<double, int> dist_to_closest_corner(double x, double y) const;
    Point get_opposite_corner_by_index(int corner) const;
    // (distance to the nearest edge segment, edge = bbox element 0 x0, 1 y0, 2 x1, 3 y1).
    std::pair<double, int> dist_to_closest_edge(double x, double y) const;
    double dist_to_bbox_center(double x, double y) const;

    std::string class_name() const override { return "Cell"; }

private:
    bool _ground_truth = false;
    bool _edited = false;
    std::optional<std::string> _creator;
    std::optional<ChannelAdjustmentList> _image_adjustments_at_creation;
};
