#pragma once
// A frequency path's vertices held flat: two doubles a point, one after
// another, with a stamp that tells a changed path from the one a sampling
// was made from without looking at its points.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace tarnel::frequency {

using PathPoint = std::array<double, 2>;  // x (columns), y (rows), image pixels

// Reads like a list of [x, y] pairs; every point is written through a
// member, never through a reference, so that each change of the points
// takes a stamp no other contents ever had. A copy keeps the stamp with the
// points: two paths of one stamp hold the same points, bit for bit. An empty
// path's stamp is 0.
class FlatPath {
public:
    using value_type = PathPoint;
    using const_iterator = std::vector<PathPoint>::const_iterator;
    using iterator = const_iterator;  // points are written through set()

    FlatPath() = default;
    FlatPath(std::initializer_list<PathPoint> points) : FlatPath(std::vector<PathPoint>(points)) {}
    explicit FlatPath(std::vector<PathPoint> points) : points_(std::move(points)), stamp_(stamp_for(points_)) {}
    FlatPath(std::size_t count, const PathPoint& point) : FlatPath(std::vector<PathPoint>(count, point)) {}
    FlatPath(const FlatPath&) = default;
    FlatPath& operator=(const FlatPath&) = default;
    // The moved-from path is left empty.
    FlatPath(FlatPath&& other) noexcept
        : points_(std::exchange(other.points_, {})), stamp_(std::exchange(other.stamp_, 0)) {}
    FlatPath& operator=(FlatPath&& other) noexcept {
        points_ = std::exchange(other.points_, {});
        stamp_ = std::exchange(other.stamp_, 0);
        return *this;
    }

    std::size_t size() const { return points_.size(); }
    bool empty() const { return points_.empty(); }
    const_iterator begin() const { return points_.begin(); }
    const_iterator end() const { return points_.end(); }
    const PathPoint& operator[](std::size_t i) const { return points_[i]; }
    const PathPoint& front() const { return points_.front(); }
    const PathPoint& back() const { return points_.back(); }
    const std::vector<PathPoint>& points() const { return points_; }

    void set(std::size_t i, const PathPoint& point) {
        points_.at(i) = point;
        stamp_ = fresh_stamp();
    }
    void push_back(const PathPoint& point) {
        points_.push_back(point);
        stamp_ = fresh_stamp();
    }
    void reserve(std::size_t count) { points_.reserve(count); }
    void reverse();
    void clear() {
        points_.clear();
        stamp_ = 0;
    }

    std::uint64_t stamp() const { return stamp_; }
    // The same points (as doubles compare); stamps aside.
    bool operator==(const FlatPath& other) const { return points_ == other.points_; }

private:
    // Never 0 and never handed out twice, across threads.
    static std::uint64_t fresh_stamp();
    static std::uint64_t stamp_for(const std::vector<PathPoint>& points) { return points.empty() ? 0 : fresh_stamp(); }

    std::vector<PathPoint> points_;
    std::uint64_t stamp_ = 0;
};

// "[[x, y], …]", the text of the path as a list of pairs.
std::string of(const FlatPath& path);

}  // namespace tarnel::frequency

namespace tarnel::text {
using frequency::of;
}  // namespace tarnel::text
