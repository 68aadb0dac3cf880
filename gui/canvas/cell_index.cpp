#include "gui/canvas/cell_index.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/canvas/canvas_label_cache.h"
#include "utils/places_in_order.h"
#include "gui/canvas/canvas_paint_support.h"
#include "utils/parallel_rows.h"
#include "utils/pointer_set.h"

namespace tarnel::paint {

namespace {

std::array<double, 4> bounds_of(const tarnel::Coords<4>& c) {
    const auto [lx, hx] = std::minmax(c[0], c[2]);
    const auto [ly, hy] = std::minmax(c[1], c[3]);
    return {lx, ly, hx, hy};
}

using PointerSet = tarnel::PointerSet<Cell>;

void widen(std::pair<int, int>& bound, const std::pair<int, int>& shape) {
    bound = {std::max(bound.first, shape.first), std::max(bound.second, shape.second)};
}

// The places `find` gives for any of `windows` (each below `count`), each
// once, in increasing order, which is the lists' order.
template <typename Find>
std::vector<std::size_t> found_in_any(const std::vector<std::vector<double>>& windows, std::size_t count,
                                      const Find& find) {
    std::vector<std::size_t> places;
    for (const auto& window : windows) {
        const std::vector<std::size_t> found = find(window);
        places.insert(places.end(), found.begin(), found.end());
    }
    tarnel::places_in_order(places, count);
    return places;
}

// Where the dropped entries of `owners` begin, `count` of them looked for
// from the end back (a step mostly drops what the step before it appended);
// none when fewer are found.
std::optional<std::size_t> first_dropped(const PointerSet& dropped, std::size_t count,
                                         const std::vector<const Cell*>& owners) {
    std::size_t first = owners.size();
    for (std::size_t found = 0; found < count; ++found) {
        do {
            if (first == 0) return std::nullopt;
        } while (!dropped.contains(owners[--first]));
    }
    return first;
}

// Moves the entries of `owners` from `first` on that are not dropped up, and
// those of `lists` alongside; gives where each entry from `first` on went
// (BoundsGrid::kGone: dropped).
template <typename... Lists>
std::vector<std::uint32_t> keep_undropped(const PointerSet& dropped, std::size_t first,
                                          std::vector<const Cell*>& owners, Lists&... lists) {
    std::vector<std::uint32_t> to(owners.size() - first, BoundsGrid::kGone);
    std::size_t kept = first;
    for (std::size_t i = first; i < owners.size(); ++i) {
        if (dropped.contains(owners[i])) continue;
        to[i - first] = static_cast<std::uint32_t>(kept);
        owners[kept] = owners[i];
        ((lists[kept] = lists[i]), ...);
        ++kept;
    }
    owners.resize(kept);
    (lists.resize(kept), ...);
    return to;
}

}  // namespace

QRectF region_tile_drawn(const SquareTile& t, double rows, double columns) {
    const double w = std::min(t.w, columns - 1.0), h = std::min(t.h, rows - 1.0);
    const double x = std::min(std::max(0.0, t.x), columns - w);
    const double y = std::min(std::max(0.0, t.y), rows - h);
    return QRectF(x, y, w, h);
}

void CellIndex::bring(const Piece& piece, std::uint64_t key) {
    if (piece_ != &piece || key_ != key) gather(piece, key);
}

void CellIndex::bring(const Piece& piece, std::uint64_t key, std::uint64_t from, const Piece::ThresholdStep& step) {
    if (piece_ == &piece && key_ == key) return;
    if (piece_ == &piece && key_ == from && follow_step(step)) {
        key_ = key;
        return;
    }
    gather(piece, key);
}

void CellIndex::rekey(const Piece& piece, std::uint64_t from, std::uint64_t key) {
    if (piece_ == &piece && key_ == from)
        key_ = key;
    else
        bring(piece, key);
}

bool CellIndex::follow_step(const Piece::ThresholdStep& step) {
    // The piece tells which cells it accepted (now its last children, in
    // the step's order) and which it dropped, so none is looked up there;
    // any other change since the marks were gathered would have moved the
    // items' revision past the step.
    if (step.accepted.size() != step.cells.size()) return false;
    std::vector<const Cell*> accepted;
    PointerSet dropped;
    std::size_t dropped_boxes = 0, dropped_lines = 0;
    for (std::size_t k = 0; k < step.cells.size(); ++k) {
        const Cell& cell = *step.cells[k];
        if (step.accepted[k]) {
            accepted.push_back(&cell);
        } else if (dropped.insert(&cell)) {
            dropped_boxes += has_box(cell);
            dropped_lines += cell.line_to_closest_path.has_value();
        }
    }

    // Each dropped cell stands once in the lists it has a mark in; one
    // that does not was no child when they were gathered.
    const std::optional<std::size_t> first_box = first_dropped(dropped, dropped_boxes, boxed_);
    const std::optional<std::size_t> first_line = first_dropped(dropped, dropped_lines, line_cells_);
    if (!first_box || !first_line) return false;
    const bool shaped = label_shapes_.size() == boxed_.size();
    if (dropped_boxes > 0)
        box_grid_.renumber(*first_box, shaped ? keep_undropped(dropped, *first_box, boxed_, boxed_bounds_, centres_,
                                                               box_marks_, label_shapes_, label_texts_)
                                              : keep_undropped(dropped, *first_box, boxed_, boxed_bounds_, centres_,
                                                               box_marks_));
    if (shaped && dropped_boxes > 0) {
        label_shape_bound_ = {};
        for (const auto& shape : label_shapes_) widen(label_shape_bound_, shape);
    }
    if (dropped_lines > 0)
        line_grid_.renumber(*first_line, keep_undropped(dropped, *first_line, line_cells_, lines_, line_bounds_));
    const std::size_t boxes = boxed_.size(), lines = lines_.size();
    for (const Cell* cell : accepted) {
        add(*cell);
        if (shaped && has_box(*cell)) add_label_shape(*cell);
    }
    // The added marks are tried by every window until they are many.
    for (std::size_t i = boxes; i < boxed_.size(); ++i) box_grid_.add(static_cast<std::uint32_t>(i));
    for (std::size_t i = lines; i < lines_.size(); ++i) line_grid_.add(static_cast<std::uint32_t>(i));
    if (box_grid_.added() > boxed_.size() / 16 + 256) box_grid_.build(boxed_bounds_);
    if (line_grid_.added() > lines_.size() / 16 + 256) line_grid_.build(line_bounds_);
    return true;
}

namespace {

// The place of `type` among `types`, whose places `places` holds; added where it is not yet.
std::uint32_t type_place(std::vector<std::string>& types, std::unordered_map<std::string, std::uint32_t>& places,
                         const std::string& type) {
    const auto [at, fresh] = places.try_emplace(type, static_cast<std::uint32_t>(types.size()));
    if (fresh) types.push_back(type);
    return at->second;
}

}  // namespace

void CellIndex::add_label_shape(const Cell& cell) {
    const LabelText text{cell.id, shown_frequency(cell), type_place(label_types_, label_type_places_, cell.type),
                         cell.type == "OHC"};
    label_shapes_.push_back(diagnostic_label_shape(text.id, cell.type, text.frequency));
    widen(label_shape_bound_, label_shapes_.back());
    label_texts_.push_back(text);
}

void CellIndex::bring_label_shapes() {
    if (label_shapes_.size() == boxed_.size()) return;
    label_types_.clear();
    label_type_places_.clear();
    label_shapes_.assign(boxed_.size(), {});
    label_texts_.assign(boxed_.size(), {});
    // Each part reads its cells (scattered in memory, which is most of the
    // cost) and writes what their labels show and their shapes, naming the
    // types in a table of its own and widening a bound of its own; the
    // tables and bounds are joined after, and a part's types renumbered
    // where its table differs from the joined one.
    constexpr std::size_t kPart = 4096;
    const std::size_t parts = (boxed_.size() + kPart - 1) / kPart;
    const auto part_range = [&](std::size_t part) {
        return std::pair{part * kPart, std::min(boxed_.size(), (part + 1) * kPart)};
    };
    std::vector<std::vector<std::string>> part_types(parts);
    std::vector<std::unordered_map<std::string, std::uint32_t>> part_places(parts);
    std::vector<std::pair<int, int>> part_bounds(parts);
    tarnel::side_by_side(parts, [&](std::size_t part) {
        // The cells' fields are asked for a few cells ahead, so that their
        // waits on memory overlap.
        constexpr std::size_t kAhead = 8;
        const auto [from, end] = part_range(part);
        for (std::size_t i = from; i < end; ++i) {
            if (i + kAhead < end) {
                const Cell* next = boxed_[i + kAhead];
                __builtin_prefetch(&next->id);
                __builtin_prefetch(&next->type);
                __builtin_prefetch(&next->frequency);
            }
            const Cell& cell = *boxed_[i];
            LabelText& text = label_texts_[i];
            text = {cell.id, shown_frequency(cell), type_place(part_types[part], part_places[part], cell.type), cell.type == "OHC"};
            label_shapes_[i] = diagnostic_label_shape(text.id, cell.type, text.frequency);
            widen(part_bounds[part], label_shapes_[i]);
        }
    });
    label_shape_bound_ = {};
    for (std::size_t part = 0; part < parts; ++part) {
        widen(label_shape_bound_, part_bounds[part]);
        std::vector<std::uint32_t> place;
        bool same = true;
        for (const std::string& type : part_types[part]) {
            place.push_back(type_place(label_types_, label_type_places_, type));
            same = same && place.back() == place.size() - 1;
        }
        if (same) continue;
        const auto [from, end] = part_range(part);
        for (std::size_t i = from; i < end; ++i) label_texts_[i].type = place[label_texts_[i].type];
    }
}

void CellIndex::gather(const Piece& piece, std::uint64_t key) {
    piece_ = &piece;
    key_ = key;
    boxed_.clear();
    boxed_bounds_.clear();
    line_bounds_.clear();
    centres_.clear();
    box_marks_.clear();
    lines_.clear();
    line_cells_.clear();
    label_shapes_.clear();
    label_texts_.clear();
    label_shape_bound_ = {};
    // One walk over the children, in the map's order: the cells with a
    // well-formed box, and every cell's line to the path.
    for (const auto& [id, child] : piece.children)
        if (const auto* cell = tarnel::child_as<Cell>(child.get())) add(*cell);
    std::tie(synapse_first_, synapse_second_) = piece.get_synapse_pos_as_QPoints();
    region_tiles_.clear();
    region_tile_bounds_.clear();
    const double rows = static_cast<double>(piece.image.rows()), columns = static_cast<double>(piece.image.cols());
    for (const SquareTile& t : piece.eval_region_boxes) {
        region_tiles_.push_back(region_tile_drawn(t, rows, columns));
        const QRectF r = region_tiles_.back().normalized();
        const std::array<double, 4> b = {r.left(), r.top(), r.right(), r.bottom()};
        const bool numbers = std::all_of(b.begin(), b.end(), [](double v) { return std::isfinite(v); });
        region_tile_bounds_.push_back(numbers ? b : std::array{-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL});
    }
    file();
}

void CellIndex::file() {
    box_grid_.build(boxed_bounds_);
    line_grid_.build(line_bounds_);
    region_tile_grid_.build(region_tile_bounds_);
}

void CellIndex::add(const Cell& cell) {
    if (has_box(cell)) {
        boxed_.push_back(&cell);
        boxed_bounds_.push_back(bounds_of(cell.bbox));
        centres_.push_back(cell.get_cell_center());
        box_marks_.push_back(box_mark(cell));
    }
    if (!cell.line_to_closest_path) return;
    const auto& l = *cell.line_to_closest_path;
    lines_.emplace_back(l[0], l[1], l[2], l[3]);
    line_bounds_.push_back(bounds_of(l));
    line_cells_.push_back(&cell);
}

std::vector<std::size_t> CellIndex::visible_at(const std::vector<double>& window) const {
    return box_grid_.touching(boxed_bounds_, window);
}

std::vector<std::size_t> CellIndex::visible_at_any(const std::vector<std::vector<double>>& windows,
                                                   std::size_t from) const {
    return found_in_any(windows, boxed_.size(),
                        [&](const std::vector<double>& w) { return box_grid_.touching(boxed_bounds_, w, from); });
}

std::vector<std::size_t> CellIndex::lines_at(const std::vector<double>& window) const {
    return line_grid_.touching(line_bounds_, window);
}

std::vector<std::size_t> CellIndex::lines_at_any(const std::vector<std::vector<double>>& windows) const {
    return found_in_any(windows, lines_.size(), [this](const std::vector<double>& w) { return lines_at(w); });
}

std::vector<std::size_t> CellIndex::region_tiles_at_any(const std::vector<std::vector<double>>& windows) const {
    return found_in_any(windows, region_tiles_.size(), [this](const std::vector<double>& w) {
        return region_tile_grid_.touching(region_tile_bounds_, w);
    });
}

std::vector<const Cell*> CellIndex::visible(const std::vector<double>& window) const {
    std::vector<const Cell*> out;
    for (std::size_t i : visible_at(window)) out.push_back(boxed_[i]);
    return out;
}

}  // namespace tarnel::paint
