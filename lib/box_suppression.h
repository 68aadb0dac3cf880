#pragma once
// Greedy non-maximum suppression of scored boxes, prepared once for repeated
// runs at different IoU thresholds (the threshold slider is dragged):
//  - boxes are visited in order of descending score (NaN counts lowest; equal
//    scores in the order the boxes were given);
//  - a visited box that is not suppressed is kept, and every later box whose IoU
//    with it is strictly greater than the threshold is suppressed;
//  - IoU = intersection / (area A + area B − intersection) in 32-bit floats,
//    areas (x1 − x0) × (y1 − y0) with no added pixel, the intersection's sides
//    clamped at 0; a box with a coordinate that is not finite overlaps nothing.
// A uniform grid limits the overlap tests to neighbouring boxes, so a run costs
// about the number of boxes times their neighbours instead of its square. The
// overlapping pairs and their IoU are found once, when the index is made, so a
// run at another threshold compares the kept IoU values only (unless the boxes
// overlap so much that the pairs would outgrow the boxes many times over).
#include <cstdint>
#include <vector>

namespace tarnel {

struct Box {
    float x0, y0, x1, y1;
};

float box_iou(const Box& a, const Box& b);

class SuppressionIndex {
public:
    SuppressionIndex() = default;
    // ValueError when the counts of boxes and scores differ.
    SuppressionIndex(std::vector<Box> boxes, std::vector<float> scores);

    std::size_t size() const { return boxes_.size(); }
    // kept[k] is 1 when box k survives suppression at `iou_threshold`.
    std::vector<std::uint8_t> keep(double iou_threshold) const;

private:
    struct CellRange {
        std::int64_t col0, col1, row0, row1;
    };
    CellRange cells_of(const Box& b) const;
    std::vector<std::uint8_t> keep_by_grid(double iou_threshold) const;
    std::vector<std::uint8_t> keep_by_overlaps(double iou_threshold) const;
    std::vector<std::uint8_t> keep_by_scan(double iou_threshold) const;
    // Calls visit(j) once for each box j after the one at `pos` in visiting
    // order that shares a grid cell with it, unless skip(j); gives the number
    // of grid entries looked at.
    template <typename Skip, typename Visit>
    std::size_t each_later_neighbour(std::size_t pos, std::vector<std::uint32_t>& seen, Skip&& skip,
                                     Visit&& visit) const;
    // Fills the overlap lists through the grid; leaves them empty when they
    // would hold more than `budget` entries or cost more than that to find.
    void find_overlaps(std::size_t budget);

    std::vector<Box> boxes_;
    std::vector<std::uint32_t> order_;  // box indices in visiting order
    std::vector<std::uint32_t> rank_;   // position of each box in order_
    std::vector<std::uint8_t> finite_;
    // Grid over the finite boxes: cell (i, j) lists the boxes that reach it.
    float origin_x_ = 0, origin_y_ = 0, cell_ = 1;
    std::int64_t nx_ = 0, ny_ = 0;
    std::vector<std::uint32_t> cell_start_;  // nx_ * ny_ + 1 offsets into cell_boxes_
    std::vector<std::uint32_t> cell_boxes_;
    // Per box, in visiting order: the later boxes whose IoU with it is above 0,
    // with that IoU. overlap_start_ is empty when the lists were not kept.
    std::vector<std::uint32_t> overlap_start_;  // size() + 1 offsets
    std::vector<std::uint32_t> overlap_box_;
    std::vector<float> overlap_iou_;
};

// One greedy suppression run; kept[k] is 1 when box k survives.
std::vector<std::uint8_t> greedy_nms(std::vector<Box> boxes, std::vector<float> scores, double iou_threshold);

}  // namespace tarnel
