#include "platform/analyze.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "lib/animal.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "utils/errors.h"
#include "utils/text_form.h"

using tarnel::text::of;

namespace tarnel::analyze {
namespace {

double path_length(const Piece::Path& path) {
    double length = 0.0;
    for (std::size_t i = 1; i < path.size(); ++i)
        length += std::hypot(path[i][0] - path[i - 1][0], path[i][1] - path[i - 1][1]);
    return length;
}

// The pieces from base to apex with the length of each path in common units,
// or the reason there is no such layout.
struct Layout {
    std::vector<std::shared_ptr<Piece>> pieces;
    std::vector<double> lengths;
    double total = 0.0;
};

std::variant<Layout, std::string> layout_of(const std::shared_ptr<Cochlea>& cochlea) {
    if (!cochlea) return std::string("there is no cochlea");
    Layout layout;
    for (const auto& [id, child] : cochlea->children) {
        auto piece = std::dynamic_pointer_cast<Piece>(child);
        if (!piece) return "child " + of(id) + " of the cochlea is not a piece";
        if (!piece->freq_path || piece->freq_path->size() < 2)
            return "piece " + of(id) + " has no frequency path";
        for (const auto& point : *piece->freq_path)
            if (point.size() != 2 || !std::isfinite(point[0]) || !std::isfinite(point[1]))
                return "the frequency path of piece " + of(id) + " has a point that is not a finite (x, y) pair";
        if (!(path_length(*piece->freq_path) > 0.0)) return "the frequency path of piece " + of(id) + " has no length";
        layout.pieces.push_back(std::move(piece));
    }
    if (layout.pieces.empty()) return std::string("the cochlea has no pieces");
    const bool several = layout.pieces.size() > 1;
    if (several) {
        std::set<std::int64_t> orders;
        for (const auto& piece : layout.pieces) {
            if (!piece->relative_order) return "piece " + of(piece->id) + " has no relative order";
            if (!orders.insert(*piece->relative_order).second)
                return "two pieces share the relative order " + of(*piece->relative_order);
            if (!piece->pixel_size_xy || !(piece->pixel_size_xy->as_double() > 0.0))
                return "piece " + of(piece->id) + " has no pixel size";
        }
        std::stable_sort(layout.pieces.begin(), layout.pieces.end(),
                         [](const auto& a, const auto& b) { return *a->relative_order < *b->relative_order; });
    }
    for (const auto& piece : layout.pieces) {
        const double nm_per_pixel = several ? piece->pixel_size_xy->as_double() : 1.0;
        layout.lengths.push_back(path_length(*piece->freq_path) * nm_per_pixel);
        layout.total += layout.lengths.back();
    }
    if (!std::isfinite(layout.total)) return std::string("the frequency paths are too long to measure");
    return layout;
}

// Distance along `path` from its first point to the point nearest to (x, y);
// the first nearest point on ties.
double distance_along(const Piece::Path& path, double x, double y) {
    double best = std::numeric_limits<double>::infinity(), at = 0.0, walked = 0.0;
    for (std::size_t i = 1; i < path.size(); ++i) {
        const double ax = path[i - 1][0], ay = path[i - 1][1];
        const double dx = path[i][0] - ax, dy = path[i][1] - ay;
        const double length2 = dx * dx + dy * dy;
        const double t = length2 > 0.0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / length2, 0.0, 1.0) : 0.0;
        const double d = std::hypot(ax + t * dx - x, ay + t * dy - y);
        if (d < best) {
            best = d;
            at = walked + t * std::sqrt(length2);
        }
        walked += std::sqrt(length2);
    }
    return at;
}

}  // namespace

std::pair<bool, std::string> assert_validity(const std::shared_ptr<Cochlea>& cochlea) {
    try {
        auto layout = layout_of(cochlea);
        if (auto* why = std::get_if<std::string>(&layout)) return {false, *why};
        return {true, ""};
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
}

void assign_frequency(const std::shared_ptr<Cell>& cell) {
    if (!cell) throw ValueError("no cell to assign a frequency to");
    auto piece = std::dynamic_pointer_cast<Piece>(cell->get_parent());
    if (!piece) throw ValueError(cell->text_form() + " does not belong to a piece");
    auto layout = layout_of(std::dynamic_pointer_cast<Cochlea>(piece->get_parent()));
    if (auto* why = std::get_if<std::string>(&layout)) throw ValueError(*why);
    const Layout& l = std::get<Layout>(layout);

    const auto found = std::find(l.pieces.begin(), l.pieces.end(), piece);
    if (found == l.pieces.end()) throw ValueError(piece->text_form() + " is not one of its cochlea's pieces");

    const auto [cx, cy] = cell->get_cell_center();
    double from_base = 0.0;
    const auto index = static_cast<std::size_t>(found - l.pieces.begin());
    for (std::size_t i = 0; i < index; ++i) from_base += l.lengths[i];
    const double scale = l.pieces.size() > 1 ? piece->pixel_size_xy->as_double() : 1.0;
    from_base += distance_along(*piece->freq_path, cx, cy) * scale;
    const double x = 1.0 - from_base / l.total;
    cell->frequency = Mouse::A * (std::pow(10.0, Mouse::B * x) - Mouse::K);
    StateItem::changed();
}

}  // namespace tarnel::analyze
