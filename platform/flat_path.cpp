/*
 * Writes to the point list are copy-on-write: each one gets a buffer of its own from own(), alters
 * it, then calls changed() for a new stamp, so copies that shared the old buffer keep both their
 * points and their stamp.
 */
#include "platform/flat_path.h"

#include <algorithm>
#include <atomic>

#include "utils/text_form.h"

namespace tarnel::frequency {

std::uint64_t FlatPath::fresh_stamp() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

FlatPath::FlatPath(Points points) {
    if (points.empty()) return;
    points_ = std::make_shared<Points>(std::move(points));
    changed();
}

const FlatPath::Points& FlatPath::points() const {
    static const Points none;
    return points_ ? *points_ : none;
}

FlatPath::Points& FlatPath::own() {
    if (!points_)
        points_ = std::make_shared<Points>();
    else if (points_.use_count() > 1)
        points_ = std::make_shared<Points>(*points_);
    return *points_;
}

void FlatPath::set(std::size_t i, const PathPoint& point) {
    const PathPoint value = point;  // it may lie in the points a copy replaces
    // An index past the end throws from at() before changed() runs, so points and stamp stay as
    // they were.
    own().at(i) = value;
    changed();
}

void FlatPath::push_back(const PathPoint& point) {
    const PathPoint value = point;
    own().push_back(value);
    changed();
}

void FlatPath::reverse() {
    // Reversing fewer than two points alters nothing, so the stamp is kept and no shared buffer is
    // copied.
    if (size() < 2) return;
    Points& points = own();
    std::reverse(points.begin(), points.end());
    changed();
}

std::string of(const FlatPath& path) {
    std::string out = "[";
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i) out += ", ";
        out += "[" + text::of(path[i][0]) + ", " + text::of(path[i][1]) + "]";
    }
    return out + "]";
}

}  // namespace tarnel::frequency
