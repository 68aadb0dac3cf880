#pragma once
// Hit tests of the canvas's mouse steps, in image pixels. Their limits are
// given already divided by the zoom, so that the reach stays put on screen.
#include <QPointF>
#include <memory>
#include <optional>

#include "state/item.h"

namespace tarnel::canvas_reach {

// The first child of type T, in the order of `children`, whose distance (as
// `distance_of` reports it for `at`) is below `limit`; none when no child is
// that close. Children of other types are passed over.
template <typename T, typename Children, typename Distance>
std::shared_ptr<T> first_within(const Children& children, double limit, Distance distance_of) {
    for (const auto& [id, child] : children) {
        auto item = std::dynamic_pointer_cast<T>(child);
        if (item && distance_of(*item) < limit) return item;
    }
    return nullptr;
}

// Index of the vertex nearest to `at` by squared distance, the earliest on a
// tie, when that squared distance is below `limit`.
template <typename Points, typename XY>
std::optional<int> nearest_vertex_within(const Points& points, const QPointF& at, double limit, XY xy_of) {
    double best = 1e10;
    int index = 0;
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        const QPointF v = xy_of(points[static_cast<std::size_t>(i)]);
        const double d = (v.x() - at.x()) * (v.x() - at.x()) + (v.y() - at.y()) * (v.y() - at.y());
        if (d < best) best = d, index = i;
    }
    if (points.empty() || !(best < limit)) return std::nullopt;
    return index;
}

}  // namespace tarnel::canvas_reach
