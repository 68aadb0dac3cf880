#pragma once
// A frequency path's vertices held flat: two doubles a point, one after
// another, with a stamp that tells a changed path from the one a sampling
// was made from without looking at its points.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarnel::frequency {

using PathPoint = std::array<double, 2>;  // x (columns), y (rows), image pixels

// Reads like a list of [x, y] pairs; every point is written through a
// member, never through a reference, so that each change of the points
// takes a stamp no other contents ever had. A copy keeps the stamp with the
// points: two paths of one stamp hold the same points, bit for bit. An empty
// path's stamp is 0. Copies share their points until one of them is
// written (a path of millions of points is copied in the time of one), and
// points handed out by shared_points() stay as they are whatever is
// written later.
class FlatPath {
public:
    using Points = std::vector<PathPoint>;
    using value_type = PathPoint;
    using const_iterator = Points::const_iterator;
    using iterator = const_iterator;  // points are written through set()

    FlatPath() = default;
    FlatPath(std::initializer_list<PathPoint> points) : FlatPath(Points(points)) {}
    explicit FlatPath(Points points);
    FlatPath(std::size_t count, const PathPoint& point) : FlatPath(Points(count, point)) {}
    FlatPath(const FlatPath&) = default;
    FlatPath& operator=(const FlatPath&) = default;
    // The moved-from path is left empty.
    FlatPath(FlatPath&& other) noexcept
        : points_(std::exchange(other.points_, nullptr)), stamp_(std::exchange(other.stamp_, 0)) {}
    FlatPath& operator=(FlatPath&& other) noexcept {
        points_ = std::exchange(other.points_, nullptr);
        stamp_ = std::exchange(other.stamp_, 0);
        return *this;
    }

    std::size_t size() const { return points().size(); }
    bool empty() const { return points().empty(); }
    const_iterator begin() const { return points().begin(); }
    const_iterator end() const { return points().end(); }
    const PathPoint& operator[](std::size_t i) const { return points()[i]; }
    const PathPoint& front() const { return points().front(); }
    const PathPoint& back() const { return points().back(); }
    const Points& points() const;
    // The points as they are now, never written again; none for an empty path.
    std::shared_ptr<const Points> shared_points() const { return points_; }

    void set(std::size_t i, const PathPoint& point);
    void push_back(const PathPoint& point);
    void reserve(std::size_t count) { own().reserve(count); }
    void reverse();
    void clear() {
        points_.reset();
        stamp_ = 0;
    }

    std::uint64_t stamp() const { return stamp_; }
    // The same points (as doubles compare); stamps aside.
    bool operator==(const FlatPath& other) const { return points() == other.points(); }

private:
    // Never 0 and never handed out twice, across threads.
    static std::uint64_t fresh_stamp();
    // The points to write: this path's alone, copied first when shared.
    Points& own();
    void changed() { stamp_ = points_ && !points_->empty() ? fresh_stamp() : 0; }

    std::shared_ptr<Points> points_;  // none: no points
    std::uint64_t stamp_ = 0;
};

// "[[x, y], …]", the text of the path as a list of pairs.
std::string of(const FlatPath& path);

}  // namespace tarnel::frequency

namespace tarnel::text {
using frequency::of;
}  // namespace tarnel::text
