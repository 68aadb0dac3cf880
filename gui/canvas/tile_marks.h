#pragma once
// Which square tiles of an area a set of rectangles touches, given back as
// few rectangles: runs of touched tiles along each row of tiles, a run
// joined with the one above it where both span the same columns.
#include <QRect>
#include <cstddef>
#include <vector>

namespace tarnel::paint {

class TileMarks {
public:
    TileMarks(const QRect& area, int side);
    // Marks every tile `r` touches within the area.
    void mark(const QRect& r);
    // Whether `r` touches a marked tile.
    bool touches(const QRect& r) const;
    // The share of the area's tiles marked, 0 to 1.
    double share() const;
    // The marked tiles as rectangles within the area, each pixel once.
    std::vector<QRect> rects() const;

private:
    QRect area_;
    int side_, columns_, rows_;
    std::vector<unsigned char> marked_;
    std::size_t marked_count_ = 0;
};

}  // namespace tarnel::paint
