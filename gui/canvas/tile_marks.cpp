/*
 * Keeps one byte per tile, row by row from the area's top-left corner, so rectangles that overlap
 * collapse into a set of tiles. Marking and querying clip to the area and turn pixels into tile
 * indices by the same division, so their answers agree. The count of marked tiles grows as they
 * are marked, which spares the share a scan, while the rectangles are rebuilt from the grid on
 * each call.
 */
#include "gui/canvas/tile_marks.h"

#include <algorithm>

namespace tarnel::paint {

// Division rounds up so that a partial tile covers the remainder: 100 pixels at side 32 give (100
// + 31) / 32 = 4 columns.
TileMarks::TileMarks(const QRect& area, int side)
    : area_(area),
      side_(std::max(side, 1)),
      columns_(area.isEmpty() ? 0 : (area.width() + side_ - 1) / side_),
      rows_(area.isEmpty() ? 0 : (area.height() + side_ - 1) / side_),
      marked_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), 0) {}

void TileMarks::mark(const QRect& r) {
    const QRect in = r & area_;
    if (in.isEmpty()) return;
    const int c0 = (in.left() - area_.left()) / side_, c1 = (in.right() - area_.left()) / side_;
    const int r0 = (in.top() - area_.top()) / side_, r1 = (in.bottom() - area_.top()) / side_;
    for (int row = r0; row <= r1; ++row)
        for (int c = c0; c <= c1; ++c) {
            unsigned char& tile = marked_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
                                          static_cast<std::size_t>(c)];
            // Counts a tile on its first marking alone, so overlapping rectangles can't push the
            // share above 1.
            marked_count_ += tile == 0;
            tile = 1;
        }
}

// Answers by whole tiles: a rectangle sharing no pixel with a marked one still touches it when
// both reach into the same tile.
bool TileMarks::touches(const QRect& r) const {
    const QRect in = r & area_;
    if (in.isEmpty()) return false;
    const int c0 = (in.left() - area_.left()) / side_, c1 = (in.right() - area_.left()) / side_;
    const int r0 = (in.top() - area_.top()) / side_, r1 = (in.bottom() - area_.top()) / side_;
    for (int row = r0; row <= r1; ++row) {
        const auto first = marked_.begin() + static_cast<std::ptrdiff_t>(row) * columns_;
        if (std::find(first + c0, first + c1 + 1, 1) != first + c1 + 1) return true;
    }
    return false;
}

double TileMarks::share() const {
    if (marked_.empty()) return 0.0;
    return static_cast<double>(marked_count_) / static_cast<double>(marked_.size());
}

std::vector<QRect> TileMarks::rects() const {
    std::vector<QRect> done;
    std::vector<QRect> open;  // runs of the row above, still growing down
    for (int row = 0; row < rows_; ++row) {
        std::vector<QRect> runs;
        for (int c = 0; c < columns_;) {
            if (!marked_[static_cast<std::size_t>(row * columns_ + c)]) {
                ++c;
                continue;
            }
            const int first = c;
            while (c < columns_ && marked_[static_cast<std::size_t>(row * columns_ + c)]) ++c;
            const QRect run(area_.left() + first * side_, area_.top() + row * side_, (c - first) * side_, side_);
            runs.push_back(run & area_);
        }
        std::vector<QRect> next;
        for (const QRect& run : runs) {
            const auto above = std::find_if(open.begin(), open.end(), [&](const QRect& o) {
                return o.left() == run.left() && o.right() == run.right();
            });
            if (above == open.end()) {
                next.push_back(run);
            } else {
                next.push_back(above->united(run));
                open.erase(above);
            }
        }
        // Runs that were continued have moved to `next`; those left in `open` can't grow any
        // further.
        done.insert(done.end(), open.begin(), open.end());
        open = std::move(next);
    }
    done.insert(done.end(), open.begin(), open.end());
    return done;
}

}  // namespace tarnel::paint
