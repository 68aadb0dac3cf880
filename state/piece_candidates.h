#pragma once
// What the piece's filters read of a candidate map, kept between runs: the
// candidates in map order, the boxes and scores of the cells sorted once for
// suppression, and the suppression results of recent IoU thresholds. Dragging
// a threshold slider thus costs one check of the map and one walk, not a sort
// and a quadratic suppression per step.
//
// `current` checks the snapshot against the map on every use (same keys, same
// objects, same boxes and scores as 32-bit floats) and rebuilds it on any
// difference, so a box edited in place or a map changed from outside is never
// judged from stale values. The snapshot holds the candidates it lists, so an
// object it compares against is never a new one at a reused address.
//
// A threshold step with nothing else changed since the filter last ran (the
// items' revision where that run left it, `judged`) skips that check: the
// cells whose judgement the new score threshold can change are those scored
// between the two thresholds (`scored_between`), found in the cells sorted
// by score, so a step costs what it moves, not what the piece holds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "lib/box_suppression.h"
#include "state/cell.h"
#include "state/synapse.h"
#include "utils/errors.h"
#include "utils/places_in_order.h"
#include "utils/text_form.h"

class CandidateSnapshot {
public:
    struct Entry {
        std::int64_t key;
        std::shared_ptr<StateItem> item;
        Cell* cell = nullptr;
        Synapse* synapse = nullptr;
    };

    // Brings the snapshot in line with `map`. ValueError for a cell whose box
    // does not hold four numbers.
    template <typename Map>
    CandidateSnapshot& current(const Map& map) {
        if (!valid_ || !matches(map)) rebuild(map);
        return *this;
    }

    // Where the filter last brought the children in line with the snapshot:
    // the items' revision it left and the thresholds it judged by.
    struct Judged {
        std::uint64_t revision = 0;
        double nms = 0;
        float thr = 0;
    };
    std::optional<Judged> judged;

    void invalidate() {
        valid_ = false;
        judged.reset();
        by_score_.clear();
        entries_.clear();
        cells_.clear();
        boxes_.clear();
        scores_.clear();
        index_.reset();
        recent_.clear();
    }

    const std::vector<Entry>& entries() const { return entries_; }
    // Indices into entries() of the cells, in map order.
    const std::vector<std::size_t>& cells() const { return cells_; }
    // Score of each cell of cells(), as a 32-bit float.
    const std::vector<float>& cell_scores() const { return scores_; }

    // Places in cells() of the cells scored above the lower of `a` and `b`
    // and at or below the higher, in cells() order: those whose score test
    // differs between the two thresholds. NaN scores pass neither.
    std::vector<std::size_t> scored_between(float a, float b) {
        if (by_score_.empty() && !scores_.empty()) sort_by_score();
        const auto [low, high] = std::minmax(a, b);
        const auto above = [&](float t) {
            return std::upper_bound(by_score_.begin(), by_score_.end(), t,
                                    [&](float v, std::uint32_t k) { return v < scores_[k]; });
        };
        std::vector<std::size_t> out(above(low), above(high));
        tarnel::places_in_order(out, scores_.size());
        return out;
    }

    // Per cell of cells(): 1 when greedy suppression at `iou_threshold` keeps it.
    const std::vector<std::uint8_t>& kept_at(double iou_threshold) {
        for (auto it = recent_.begin(); it != recent_.end(); ++it)
            if (same_threshold(it->first, iou_threshold)) {
                recent_.splice(recent_.begin(), recent_, it);
                return recent_.front().second;
            }
        if (!index_) index_.emplace(boxes_, scores_);
        recent_.emplace_front(iou_threshold, index_->keep(iou_threshold));
        if (recent_.size() > kRecent) recent_.pop_back();
        return recent_.front().second;
    }

private:
    static constexpr std::size_t kRecent = 8;

    static bool same_threshold(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
    static bool same_float(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

    static tarnel::Box box_of(const Cell& cell) {
        return {static_cast<float>(cell.bbox[0]), static_cast<float>(cell.bbox[1]),
                static_cast<float>(cell.bbox[2]), static_cast<float>(cell.bbox[3])};
    }

    template <typename Map>
    bool matches(const Map& map) const {
        if (map.size() != entries_.size()) return false;
        std::size_t k = 0, c = 0;
        for (const auto& [key, item] : map) {
            const Entry& e = entries_[k++];
            if (e.key != key || e.item.get() != item.get()) return false;
            if (!e.cell) continue;
            const auto& b = e.cell->bbox;
            const tarnel::Box& kept = boxes_[c];
            if (!same_float(kept.x0, static_cast<float>(b[0])) || !same_float(kept.y0, static_cast<float>(b[1])) ||
                !same_float(kept.x1, static_cast<float>(b[2])) || !same_float(kept.y1, static_cast<float>(b[3])) ||
                !same_float(scores_[c], static_cast<float>(e.cell->score)))
                return false;
            ++c;
        }
        return true;
    }

    template <typename Map>
    void rebuild(const Map& map) {
        invalidate();
        std::vector<Entry> entries;
        std::vector<std::size_t> cells;
        std::vector<tarnel::Box> boxes;
        std::vector<float> scores;
        entries.reserve(map.size());
        for (const auto& [key, item] : map) {
            Entry e{key, item};
            if (auto* cell = dynamic_cast<Cell*>(item.get())) {
                e.cell = cell;
                boxes.push_back(box_of(*cell));
                scores.push_back(static_cast<float>(cell->score));
                cells.push_back(entries.size());
            } else if (auto* synapse = dynamic_cast<Synapse*>(item.get())) {
                e.synapse = synapse;
            }
            entries.push_back(std::move(e));
        }
        entries_ = std::move(entries);
        cells_ = std::move(cells);
        boxes_ = std::move(boxes);
        scores_ = std::move(scores);
        valid_ = true;
    }

    // The places of the cells with a score that is a number, by ascending score.
    void sort_by_score() {
        by_score_.reserve(scores_.size());
        for (std::size_t k = 0; k < scores_.size(); ++k)
            if (!std::isnan(scores_[k])) by_score_.push_back(static_cast<std::uint32_t>(k));
        std::sort(by_score_.begin(), by_score_.end(),
                  [&](std::uint32_t i, std::uint32_t j) { return scores_[i] < scores_[j]; });
    }

    bool valid_ = false;
    std::vector<std::uint32_t> by_score_;  // made by the first step that asks
    std::vector<Entry> entries_;
    std::vector<std::size_t> cells_;
    std::vector<tarnel::Box> boxes_;
    std::vector<float> scores_;
    std::optional<tarnel::SuppressionIndex> index_;
    std::list<std::pair<double, std::vector<std::uint8_t>>> recent_;
};
