// Candidates and children of a piece: intake, removal, the threshold filters,
// the synapse views and the selection queries.
#include <QTreeWidgetItem>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "gui/outline_entry.h"
#include "state/child_kind.h"
#include "state/piece.h"
#include "state/piece_candidates.h"
#include "utils/errors.h"

void Piece::_drop_from_selection(const std::vector<std::int64_t>& ids) {
    if (ids.empty() || selected.empty()) return;
    // Each id leaves at its first place in the selection; the rest keep their
    // order. Only ids that are selected are counted: a threshold step drops
    // thousands of cells, a selection holds a few.
    std::unordered_map<std::int64_t, int> pending;
    for (std::int64_t id : selected) pending.emplace(id, 0);
    for (std::int64_t id : ids)
        if (auto it = pending.find(id); it != pending.end()) ++it->second;
    std::vector<std::int64_t> kept;
    kept.reserve(selected.size());
    for (std::int64_t id : selected) {
        auto it = pending.find(id);
        if (it != pending.end() && it->second > 0) {
            --it->second;
            continue;
        }
        kept.push_back(id);
    }
    selected = std::move(kept);
    changed();
}

void Piece::add_child(const Ptr& item) {
    if (!item) throw tarnel::ValueError("child item must not be none!!!");
    _candidate_children.insert_or_assign(item->id, item);
    changed();
    _cell_rejection_from_thr();
    _synapse_rejection_from_thr();
    if (children.contains(item->id)) {
        // The filter attached a newly accepted row already; addChild leaves it.
        if (tree_item && item->tree_item) tree_item->addChild(item->tree_item.get());
        _children_changed = true;
    }
    if (auto cell = std::dynamic_pointer_cast<Cell>(item)) _give_lines_to_path({cell});
}

void Piece::add_children(const std::vector<Ptr>& items) {
    if (items.empty()) return;
    for (const auto& item : items)
        if (!item) throw tarnel::ValueError("child item must not be none!!!");
    for (const auto& item : items) _candidate_children.insert_or_assign(item->id, item);
    changed();
    _cell_rejection_from_thr();
    std::vector<std::shared_ptr<Cell>> cells;
    for (const auto& item : items) {
        if (children.contains(item->id)) {
            if (tree_item && item->tree_item) tree_item->addChild(item->tree_item.get());
            _children_changed = true;
        }
        if (auto cell = std::dynamic_pointer_cast<Cell>(item)) cells.push_back(std::move(cell));
    }
    _give_lines_to_path(cells);
}

StateItem::Ptr Piece::remove_child(std::int64_t child_id) {
    const bool accepted = children.contains(child_id);
    if (!accepted && !_candidate_children.contains(child_id)) throw tarnel::KeyError(tarnel::text::of(child_id));
    auto it = std::find(selected.begin(), selected.end(), child_id);
    if (it != selected.end()) selected.erase(it);
    Ptr candidate = _candidate_children.contains(child_id) ? _candidate_children.pop(child_id) : nullptr;
    // The snapshot would keep the removed object alive until the next filter run.
    _cell_candidates->invalidate();
    changed();
    return accepted ? children.pop(child_id) : candidate;
}

void Piece::set_thresholds(const ThresholdPair& thr) {
    const double nms = thr.first, cell = thr.second;
    if (!(nms <= 1.0)) throw tarnel::AssertionError();
    if (!(cell <= 1.0)) throw tarnel::AssertionError();
    const std::uint64_t from = revision();
    _last_threshold_step.reset();
    nms_thr = nms;
    cell_thr = cell;
    changed();
    if (live_mode) {
        _live_cell_rejection_from_thr();
    } else {
        _last_threshold_step = _cell_threshold_step(from);
        _last_threshold_step->from = from;
        _last_threshold_step->to = revision();
    }
    _children_changed = true;
}

// What one run of the cell filter changes, gathered as the candidates are
// judged in candidate order and applied together.
struct Piece::CellVerdicts {
    RowChanges rows;
    std::vector<std::int64_t> left;
    ThresholdStep moved;

    void judge(StateItem::ChildMap& children, const CandidateSnapshot::Entry& e, bool passes) {
        if (passes || e.cell->groundTruth()) {
            if (children.insert_new(e.key, e.item)) {
                rows.attach(e.cell->tree_item.get());
                moved.cells.emplace_back(e.item, e.cell);
                moved.accepted.push_back(true);
            }
        } else if (children.erase(e.key)) {
            rows.detach(e.cell->tree_item.get());
            left.push_back(e.key);
            moved.cells.emplace_back(e.item, e.cell);
            moved.accepted.push_back(false);
        }
    }
};

Piece::ThresholdStep Piece::_cell_rejection_from_thr() {
    CandidateSnapshot& snap = _cell_candidates->current(_candidate_children);
    if (snap.cells().empty()) return {};
    const std::vector<std::uint8_t>& kept = snap.kept_at(nms_thr);
    const float thr = static_cast<float>(cell_thr);
    CellVerdicts verdicts;
    for (std::size_t k = 0; k < snap.cells().size(); ++k)
        verdicts.judge(children, snap.entries()[snap.cells()[k]], snap.cell_scores()[k] > thr && kept[k]);
    return _apply_verdicts(std::move(verdicts));
}

Piece::ThresholdStep Piece::_cell_threshold_step(std::uint64_t from) {
    CandidateSnapshot& snap = *_cell_candidates;
    const float thr = static_cast<float>(cell_thr);
    // Anything else changed since the filter last ran (an item, a box, a
    // score, the children, the selection) sends the step through the whole filter.
    if (!snap.judged || snap.judged->revision != from || std::isnan(thr) || std::isnan(snap.judged->thr))
        return _cell_rejection_from_thr();
    // The candidates' judgement at the last thresholds is what the children
    // hold; only those whose judgement differs at the new ones are visited,
    // in candidate order, as the whole filter would meet them.
    const float was = snap.judged->thr;
    CellVerdicts verdicts;
    const auto judge = [&](std::size_t k, const std::vector<std::uint8_t>& kept) {
        verdicts.judge(children, snap.entries()[snap.cells()[k]], snap.cell_scores()[k] > thr && kept[k]);
    };
    if (std::memcmp(&snap.judged->nms, &nms_thr, sizeof nms_thr) == 0) {
        const std::vector<std::uint8_t>& kept = snap.kept_at(nms_thr);
        for (std::size_t k : snap.scored_between(was, thr))
            if (kept[k]) judge(k, kept);
    } else {
        // A new suppression threshold may change any cell's: one pass over
        // the kept flags and scores, the children asked only where they differ.
        // The last run's flags are the snapshot's most recent, which asking
        // for the new ones leaves in place.
        const std::vector<std::uint8_t>& kept_was = snap.kept_at(snap.judged->nms);
        const std::vector<std::uint8_t>& kept = snap.kept_at(nms_thr);
        const std::vector<float>& scores = snap.cell_scores();
        for (std::size_t k = 0; k < scores.size(); ++k)
            if ((scores[k] > was && kept_was[k]) != (scores[k] > thr && kept[k])) judge(k, kept);
    }
    return _apply_verdicts(std::move(verdicts));
}

Piece::ThresholdStep Piece::_apply_verdicts(CellVerdicts&& verdicts) {
    verdicts.rows.apply(tree_item.get());
    _drop_from_selection(verdicts.left);
    _cell_candidates->judged = CandidateSnapshot::Judged{revision(), nms_thr, static_cast<float>(cell_thr)};
    return std::move(verdicts.moved);
}

void Piece::_synapse_rejection_from_thr() {
    const CandidateSnapshot& snap = _cell_candidates->current(_candidate_children);
    const float thr = static_cast<float>(cell_thr);
    RowChanges rows;
    std::vector<std::int64_t> left;
    for (const CandidateSnapshot::Entry& e : snap.entries()) {
        if (!e.synapse) continue;
        const bool passes = static_cast<float>(e.synapse->score) > thr;
        if (passes && !children.contains(e.key)) {
            children.insert_or_assign(e.key, e.item);
            rows.attach(e.synapse->tree_item.get());
        } else if (!passes && children.contains(e.key)) {
            rows.detach(e.synapse->tree_item.get());
            children.erase(e.key);
            left.push_back(e.key);
        }
    }
    rows.apply(tree_item.get());
    _drop_from_selection(left);
}

std::vector<std::shared_ptr<Synapse>> Piece::get_all_synapsese() const {
    std::vector<std::shared_ptr<Synapse>> out;
    for (const auto& [cid, child] : children) {
        if (auto cell = std::dynamic_pointer_cast<Cell>(child)) {
            for (const auto& [sid, s] : cell->children)
                if (auto synapse = std::dynamic_pointer_cast<Synapse>(s)) out.push_back(std::move(synapse));
        } else if (auto synapse = std::dynamic_pointer_cast<Synapse>(child)) {
            out.push_back(std::move(synapse));
        } else {
            throw tarnel::RuntimeError("Neither Cell nor Synapse a child of Piece");
        }
    }
    return out;
}

std::vector<std::vector<double>> Piece::get_synapse_pos_as_list() const {
    std::vector<std::vector<double>> out;
    for (const auto& [cid, child] : children)
        if (const auto* s = tarnel::child_as<Synapse>(child.get()))
            out.push_back({s->pos0[0], s->pos0[1], s->pos1[0], s->pos1[1]});
    return out;
}

std::pair<std::vector<QPointF>, std::vector<QPointF>> Piece::get_synapse_pos_as_QPoints() const {
    std::pair<std::vector<QPointF>, std::vector<QPointF>> out;
    for (const auto& p : get_synapse_pos_as_list()) {
        out.first.emplace_back(p[0], p[1]);
        out.second.emplace_back(p[2], p[3]);
    }
    return out;
}

std::vector<QLineF> Piece::get_synapse_connections_as_QLines() const {
    const auto [first, second] = get_synapse_pos_as_QPoints();
    std::vector<QLineF> out;
    out.reserve(first.size());
    for (std::size_t k = 0; k < first.size(); ++k) out.emplace_back(first[k], second[k]);
    return out;
}

void Piece::set_selected_from_regionbox(const QPointF& bottom_left, const QPointF& top_right,
                                        StateType state_type) {
    const double left = std::min(bottom_left.x(), top_right.x()), right = std::max(bottom_left.x(), top_right.x());
    const double top = std::min(bottom_left.y(), top_right.y()), bottom = std::max(bottom_left.y(), top_right.y());
    deselect_all();
    const bool cells = state_type != StateType::Synapse;
    const bool synapses = state_type != StateType::Cell;
    for (const auto& [cid, child] : children) {
        if (auto* cell = dynamic_cast<Cell*>(child.get())) {
            if (!cells) continue;
            cell->_correct_bbox_order();
            const auto& b = cell->bbox;
            if (b[0] > left && b[1] > top && b[2] < right && b[3] < bottom) add_selected(cell->id);
        } else if (auto* s = dynamic_cast<Synapse*>(child.get())) {
            if (!synapses) continue;
            // The first keypoint is held against the left and top bounds, the
            // second against the right and bottom ones.
            if (s->pos0[0] > left && s->pos0[1] > top && s->pos1[0] < right && s->pos1[1] < bottom)
                add_selected(s->id);
        }
    }
}

std::vector<std::shared_ptr<Cell>> Piece::get_cells_under_mouse(double mouse_x, double mouse_y) const {
    std::vector<std::shared_ptr<Cell>> out;
    for (const auto& [cid, child] : children)
        if (auto cell = std::dynamic_pointer_cast<Cell>(child))
            if (cell->mouse_in_cell(mouse_x, mouse_y)) out.push_back(std::move(cell));
    return out;
}
