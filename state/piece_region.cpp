// The evaluation region with its tiles, and the tonotopic frequency path with
// every cell's line to it.
#include <algorithm>

#include "platform/frequency_path.h"
#include "state/piece.h"
#include "utils/errors.h"
#include "utils/text_form.h"

using tarnel::text::of;

void Piece::set_eval_region(std::vector<QPointF> region) {
    eval_region = std::move(region);
    changed();
}

void Piece::set_eval_region(const std::vector<std::vector<double>>& region) {
    std::vector<QPointF> points;
    points.reserve(region.size());
    for (const auto& p : region) {
        if (p.size() != 2)
            throw tarnel::TypeError("a vertex of the evaluation region must be a pair (x, y), not " + of(p));
        points.emplace_back(p[0], p[1]);
    }
    eval_region = std::move(points);
    changed();
}

void Piece::set_eval_region_boxes(std::vector<SquareTile> boxes) {
    eval_region_boxes = std::move(boxes);
    changed();
}

void Piece::remove_eval_roi() {
    eval_region.clear();
    eval_region_boxes.clear();
    changed();
}

void Piece::clear_eval_region() { remove_eval_roi(); }

const tarnel::frequency::PathSearch& Piece::_kept_path_search() {
    if (!_path_search || !_path_search->made_from(*freq_path)) {
        // The old search goes first: a path that cannot be sampled leaves none behind.
        _path_search.reset();
        _path_search = std::make_shared<const tarnel::frequency::PathSearch>(
            tarnel::frequency::PathSearch::of_path(*freq_path));
    }
    return *_path_search;
}

void Piece::_give_lines_to_path(const std::vector<std::shared_ptr<Cell>>& cells) {
    // A path of fewer than two points has no direction to measure along.
    if (!freq_path || freq_path->size() < 2 || cells.empty()) return;
    const auto lines = _kept_path_search().lines(cells);
    const std::size_t n = std::min(cells.size(), lines.size());
    for (std::size_t i = 0; i < n; ++i) cells[i]->set_line_to_path(lines[i]);
}

void Piece::set_freq_path(const std::vector<std::vector<double>>& points) {
    std::vector<tarnel::frequency::PathPoint> flat;
    flat.reserve(points.size());
    for (const auto& point : points) {
        if (point.size() != 2)
            throw tarnel::AssertionError(of(point.size()) + " must have two coordinates in each point");
        flat.push_back({point[0], point[1]});
    }
    set_freq_path(std::optional<Path>(Path(std::move(flat))));
}

void Piece::set_freq_path(std::optional<Path> path) {
    if (!path) return;
    // A path its cells' lines could not be measured to is refused before it is stored.
    tarnel::frequency::check_path(*path);
    freq_path = std::move(path);
    changed();
    if (freq_path->size() < 2) {
        _path_search.reset();
    } else {
        // Made now, not at the next cell: drawing a cell then costs one query.
        _kept_path_search();
    }
    std::vector<std::shared_ptr<Cell>> cells;
    for (const auto& [cid, item] : _candidate_children)
        if (auto cell = std::dynamic_pointer_cast<Cell>(item)) cells.push_back(std::move(cell));
    // A path too short to measure along gives no lines: those to an earlier path go.
    if (freq_path->size() < 2)
        for (const auto& cell : cells) cell->clear_line_to_path();
    _give_lines_to_path(cells);
}

void Piece::clear_freq_path() {
    freq_path.reset();
    _path_search.reset();
    changed();
    for (const auto& [cid, item] : _candidate_children)
        if (auto* cell = dynamic_cast<Cell*>(item.get())) cell->clear_line_to_path();
}

void Piece::reverse_freq_path() {
    if (freq_path) freq_path->reverse();
    _path_search.reset();
    changed();
    if (!freq_path || freq_path->size() < 2) return;
    try {
        // Made now, as for a path set: the next cell costs one query.
        _kept_path_search();
    } catch (const tarnel::ValueError&) {
        // Points written straight into the path that cannot be sampled: the
        // next cell meets the failure, as it would without a kept search.
    }
}
