/*
 * Turns a cell's place along the frequency paths of its cochlea's pieces into a frequency. Both
 * entry points go through layout_of, which either orders the pieces from base to apex and measures
 * their paths, or returns a text saying why it cannot: assert_validity hands that text back,
 * assign_frequency throws it as a ValueError. The cell's distance from the base, as a share of the
 * summed lengths, is what the frequency formula takes. The layout is built anew on each call, so
 * edits to the pieces need no invalidation here.
 */
#include "platform/analyze.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "lib/animal.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "state/piece_order.h"
#include "utils/errors.h"
#include "utils/text_form.h"

using tarnel::text::of;

namespace tarnel::analyze {
namespace {

// Sum of the straight segments, in the path's own units: (0,0), (3,4), (3,10) gives 5 + 6 = 11. A
// path of fewer than two points has length 0.
double path_length(const Piece::Path& path) {
    double length = 0.0;
    for (std::size_t i = 1; i < path.size(); ++i)
        length += std::hypot(path[i][0] - path[i - 1][0], path[i][1] - path[i - 1][1]);
    return length;
}

// How the lists of pieces name a piece: its file's name, or "Piece <id>"
// when it has none; a name two pieces share gets the piece's place in them.
std::string shown_name(const Piece& piece) {
    const std::string name = std::filesystem::path(piece.filename).filename().string();
    return name.empty() ? "Piece " + of(piece.id) : name;
}

// Two passes, because the counts must be complete before the first name is built. Files a.tif,
// b.tif, a.tif become "a.tif (piece 1 of 3 in the list)", "b.tif" and "a.tif (piece 3 of 3 in the
// list)". The keys are raw addresses, so the map is good only while the listed pieces live.
std::map<const Piece*, std::string> names_of(const std::vector<std::shared_ptr<Piece>>& listed) {
    std::map<std::string, int> uses;
    for (const auto& piece : listed) ++uses[shown_name(*piece)];
    std::map<const Piece*, std::string> names;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        std::string name = shown_name(*listed[i]);
        if (uses[name] > 1) name += " (piece " + of(i + 1) + " of " + of(listed.size()) + " in the list)";
        names[listed[i].get()] = std::move(name);
    }
    return names;
}

// "a, b and c".
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += i + 1 == parts.size() ? " and " : ", ";
        out += parts[i];
    }
    return out;
}

// What the piece's frequency path lacks, or nothing.
std::optional<std::string> path_lack(const Piece& piece) {
    if (!piece.freq_path || piece.freq_path->size() < 2) return "no frequency path";
    for (const auto& point : *piece.freq_path)
        if (!std::isfinite(point[0]) || !std::isfinite(point[1]))
            return "a frequency path with a point that is not a finite (x, y) pair";
    // Finite points so far apart that their length overflows to infinity pass here; the check of
    // the total in layout_of stops them.
    if (!(path_length(*piece.freq_path) > 0.0)) return "a frequency path without length (its points lie in one place)";
    return std::nullopt;
}

// The pieces from base to apex with the length of each path in common units,
// or the reason there is no such layout: each piece named as the lists name
// it, with everything it lacks, and what every piece needs.
struct Layout {
    std::vector<std::shared_ptr<Piece>> pieces;
    std::vector<double> lengths;
    double total = 0.0;
};

std::variant<Layout, std::string> layout_of(const std::shared_ptr<Cochlea>& cochlea) {
    if (!cochlea) return std::string("There is no cochlea to assign frequencies in.");
    // A null child fails the cast too and is reported the same way.
    for (const auto& [id, child] : cochlea->children)
        if (!std::dynamic_pointer_cast<Piece>(child)) return "Child " + of(id) + " of the cochlea is not a piece.";
    const std::vector<std::shared_ptr<Piece>> listed = base_to_apex(cochlea->children);
    if (listed.empty()) return std::string("The cochlea has no pieces to assign frequencies in.");
    const auto names = names_of(listed);
    // A lone piece needs neither order nor pixel size: only the share of the total length counts,
    // and there the unit cancels out.
    const bool several = listed.size() > 1;

    std::vector<std::string> lines;
    std::map<std::int64_t, std::vector<std::string>> by_order;
    for (const auto& piece : listed) {
        std::vector<std::string> lacks;
        if (auto path = path_lack(*piece)) lacks.push_back(*path);
        if (several && !piece->relative_order) lacks.push_back("no relative order");
        // Written as a negated "greater than", so a size that is not a number counts as lacking,
        // like zero or a negative one.
        if (several && !(piece->pixel_size_xy && piece->pixel_size_xy->as_double() > 0.0))
            lacks.push_back("no pixel size");
        if (!lacks.empty()) lines.push_back(names.at(piece.get()) + " has " + joined(lacks) + ".");
        // Pieces without an order stay out of this map, so they are never reported as sharing one.
        if (several && piece->relative_order) by_order[*piece->relative_order].push_back(names.at(piece.get()));
    }
    for (const auto& [order, sharing] : by_order)
        if (sharing.size() > 1) lines.push_back(joined(sharing) + " share the relative order " + of(order) + ".");
    if (!lines.empty()) {
        std::string why = "Frequencies cannot be assigned yet.";
        for (const auto& line : lines) why += "\n" + line;
        return why + (several ? "\nEvery piece needs a frequency path, a relative order of its own and a pixel size."
                              : "\nThe piece needs a frequency path, drawn from its base to its apex.");
    }

    Layout layout;
    layout.pieces = listed;  // by their relative orders, all set and different here
    for (const auto& piece : layout.pieces) {
        const double nm_per_pixel = several ? piece->pixel_size_xy->as_double() : 1.0;
        layout.lengths.push_back(path_length(*piece->freq_path) * nm_per_pixel);
        layout.total += layout.lengths.back();
    }
    // An infinite total would turn every share of it into 0 or not-a-number.
    if (!std::isfinite(layout.total)) return std::string("The frequency paths are too long to measure.");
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
        // Projects the point onto the segment and clamps it to the ends; a segment of zero length
        // counts as its start, which avoids 0 / 0. For the path (0,0), (10,0), (10,10) and the
        // point (12,4), the first segment gives t = 1 at distance 4.47, the second t = 0.4 at
        // distance 2, so the result is 10 + 0.4 * 10 = 14.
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

// Every check throws before the cell is written, so a failed call leaves its frequency as it was.
void assign_frequency(const std::shared_ptr<Cell>& cell) {
    if (!cell) throw ValueError("no cell to assign a frequency to");
    auto piece = std::dynamic_pointer_cast<Piece>(cell->get_parent());
    if (!piece) throw ValueError(cell->text_form() + " does not belong to a piece");
    // A piece whose parent is missing or is not a cochlea arrives as null, and layout_of answers
    // with its "no cochlea" text.
    auto layout = layout_of(std::dynamic_pointer_cast<Cochlea>(piece->get_parent()));
    if (auto* why = std::get_if<std::string>(&layout)) throw ValueError(*why);
    const Layout& l = std::get<Layout>(layout);

    // Found by identity, since the piece's link to its parent does not prove that the parent lists
    // it.
    const auto found = std::find(l.pieces.begin(), l.pieces.end(), piece);
    if (found == l.pieces.end()) throw ValueError(piece->text_form() + " is not one of its cochlea's pieces");

    const auto [cx, cy] = cell->get_cell_center();
    double from_base = 0.0;
    const auto index = static_cast<std::size_t>(found - l.pieces.begin());
    for (std::size_t i = 0; i < index; ++i) from_base += l.lengths[i];
    // Must be the same factor layout_of used for the lengths, or the distance and the total would
    // be in different units.
    const double scale = l.pieces.size() > 1 ? piece->pixel_size_xy->as_double() : 1.0;
    from_base += distance_along(*piece->freq_path, cx, cy) * scale;
    // Runs from 1 at the base to 0 at the apex. With lengths 300 and 100, a cell 20 along the
    // second piece lies at 320 of 400, so x = 0.2.
    const double x = 1.0 - from_base / l.total;
    cell->frequency = Mouse::A * (std::pow(10.0, Mouse::B * x) - Mouse::K);
    StateItem::changed();
}

}  // namespace tarnel::analyze
