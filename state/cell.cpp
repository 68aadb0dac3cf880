/*
 * Keeps a cell's stored box and answers the geometric questions asked about it: hit tests, overlap
 * with a window, and the nearest corner or edge. The queries read the box and change nothing,
 * while set_type and _correct_bbox_order modify the cell and then call changed(). The box may hold
 * its corners in either order, so corner and edge indices follow the stored elements rather than
 * the sides as seen on screen.
 */
#include "state/cell.h"

#include <algorithm>
#include <cmath>

#include "gui/outline_entry.h"
#include "utils/errors.h"
#include "utils/text_form.h"

Cell::Cell(std::int64_t id, const Ptr& parent, double score, const tarnel::Coords<4>& box,
           std::optional<std::string> type, std::optional<double> frequency,
           std::optional<std::vector<std::vector<double>>> mask_verticies)
    : StateItem(id, parent, score), frequency(frequency), mask_verticies(std::move(mask_verticies)) {
    bbox = box;
    // An unknown type throws out of the constructor; with none given, type stays empty and the CSV
    // export writes "None".
    if (type) set_type(*type);
    tree_item.reset(new TreeWidgetItem(QStringList{QString("Cell %1").arg(id)}, id));
}

void Cell::set_type(const std::string& new_type) {
    if (new_type != "OHC" && new_type != "IHC")
        throw tarnel::ValueError("cell type must be \"OHC\" or \"IHC\", not \"" + new_type + "\"");
    type = new_type;
    changed();
}

void Cell::set_image_adjustments_at_creation(const std::optional<ChannelAdjustmentList>& adjustments) {
    // No value erases an earlier record, and the CSV export then writes ERROR in all six
    // adjustment fields.
    if (adjustments)
        _image_adjustments_at_creation = copy_adjustments(*adjustments);
    else
        _image_adjustments_at_creation.reset();
}

Cell::Point Cell::get_cell_center() const {
    return {(bbox[0] + bbox[2]) / 2.0, (bbox[1] + bbox[3]) / 2.0};
}

bool Cell::mouse_in_cell(double x, double y) const {
    const auto [lx, hx] = std::minmax(bbox[0], bbox[2]);
    const auto [ly, hy] = std::minmax(bbox[1], bbox[3]);
    return lx <= x && x <= hx && ly <= y && y <= hy;
}

bool Cell::is_visible(const tarnel::Coords<4>& window) const {
    const auto [lx, hx] = std::minmax(bbox[0], bbox[2]);
    const auto [ly, hy] = std::minmax(bbox[1], bbox[3]);
    return hx >= window[0] && lx <= window[2] && hy >= window[1] && ly <= window[3];
}

// Swapping renumbers corners and edges: {10, 0, 4, 8} becomes {4, 0, 10, 8}, so the point (10, 0)
// moves from corner 0 to corner 3. Indices obtained earlier must be looked up again.
void Cell::_correct_bbox_order() {
    if (bbox[0] > bbox[2]) bbox.swap_elements(0, 2);
    if (bbox[1] > bbox[3]) bbox.swap_elements(1, 3);
    changed();
}

std::array<Cell::Point, 4> Cell::_get_bbox_corners() const {
    const double x0 = bbox[0], y0 = bbox[1], x1 = bbox[2], y1 = bbox[3];
    return {Point{x0, y0}, Point{x0, y1}, Point{x1, y1}, Point{x1, y0}};
}

std::array<Cell::Point, 4> Cell::_get_bbox_edge_centers() const {
    const double x0 = bbox[0], y0 = bbox[1], x1 = bbox[2], y1 = bbox[3];
    const double cx = (x0 + x1) / 2.0, cy = (y0 + y1) / 2.0;
    return {Point{x0, cy}, Point{cx, y0}, Point{x1, cy}, Point{cx, y1}};
}

std::pair<double, int> Cell::dist_to_closest_corner(double x, double y) const {
    const auto corners = _get_bbox_corners();
    std::pair<double, int> best{std::hypot(corners[0].first - x, corners[0].second - y), 0};
    for (int i = 1; i < 4; ++i) {
        const double d = std::hypot(corners[i].first - x, corners[i].second - y);
        if (d < best.first) best = {d, i};
    }
    return best;
}

Cell::Point Cell::get_opposite_corner_by_index(int corner) const {
    if (corner < 0 || corner > 3)
        throw tarnel::IndexError("corner index must be 0 to 3, not " + tarnel::text::of(corner));
    // The corners run around the box, so two steps on is the diagonal one: 3 gives 5 % 4 = 1.
    return _get_bbox_corners()[static_cast<size_t>((corner + 2) % 4)];
}

namespace {
// Distance from (x, y) to the segment from a to b.
double segment_distance(double x, double y, Cell::Point a, Cell::Point b) {
    const double dx = b.first - a.first, dy = b.second - a.second;
    const double len2 = dx * dx + dy * dy;
    // A box side of zero length would divide by zero; t = 0 measures to a instead.
    double t = len2 > 0 ? ((x - a.first) * dx + (y - a.second) * dy) / len2 : 0.0;
    // Clamping keeps the nearest point on the segment: from (13, 4) to (0, 0)-(10, 0), t drops
    // from 1.3 to 1 and the distance is 5.
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(a.first + t * dx - x, a.second + t * dy - y);
}
}  // namespace

std::pair<double, int> Cell::dist_to_closest_edge(double x, double y) const {
    const double x0 = bbox[0], y0 = bbox[1], x1 = bbox[2], y1 = bbox[3];
    const double d[4] = {
        segment_distance(x, y, {x0, y0}, {x0, y1}),  // edge x0
        segment_distance(x, y, {x0, y0}, {x1, y0}),  // edge y0
        segment_distance(x, y, {x1, y0}, {x1, y1}),  // edge x1
        segment_distance(x, y, {x0, y1}, {x1, y1}),  // edge y1
    };
    std::pair<double, int> best{d[0], 0};
    // The strict comparison keeps the lower index on ties, so a point exactly on corner (x0, y0)
    // reports edge 0.
    for (int i = 1; i < 4; ++i)
        if (d[i] < best.first) best = {d[i], i};
    return best;
}

double Cell::dist_to_bbox_center(double x, double y) const {
    const auto [cx, cy] = get_cell_center();
    return std::hypot(cx - x, cy - y);
}
