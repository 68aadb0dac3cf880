// The outline with a large piece: building it for a loaded cochlea, picking a
// row down to the selection of the state, and taking thousands of deleted
// cells' rows out. Four pieces, one with 20,000 accepted cells and a synapse
// under every tenth cell, its row expanded in a shown outline (offscreen).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <memory>
#include <random>

#include "gui/outline_entry.h"
#include "gui/slide_outline.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "state/synapse.h"
#include "tests/support/test_application.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One scene serves every benchmark here, so a benchmark that changes the rows must put them back.
// The outline is declared last and is therefore destroyed first, while the cochlea, cells and
// synapses it was built over still exist.
struct Scene {
    std::shared_ptr<Cochlea> cochlea = std::make_shared<Cochlea>(0, nullptr);
    std::shared_ptr<Piece> large;
    std::vector<std::shared_ptr<Cell>> cells;
    std::vector<std::shared_ptr<Synapse>> synapses;
    std::unique_ptr<PieceTreeViewerWidget> outline;

    Scene() {
        tarnel::testing::application<QApplication>();
        for (std::int64_t id : {3, 1, 0, 2}) {  // added out of order; ordered 0..3 from base to apex
            auto piece = std::make_shared<Piece>(tarnel::ImageArray(64, 64, 3, tarnel::DType::uint8), "bench.tif",
                                                 id, cochlea);
            piece->set_relative_order(id);
            cochlea->add_child(piece);
            if (id == 1) large = piece;
        }
        // Cells on a grid, apart enough to all pass the suppression of overlaps.
        std::vector<StateItem::Ptr> batch;
        for (std::int64_t k = 0; k < 20000; ++k) {
            // 200 columns by 100 rows: k = 4321 falls in column 121, row 21, at x = 2420, y = 420.
            // Boxes 12 wide at a pitch of 20 leave a gap of 8, so no two overlap.
            const double x = 20.0 * static_cast<double>(k % 200), y = 20.0 * static_cast<double>(k / 200);
            cells.push_back(std::make_shared<Cell>(k, large, 0.9, std::vector<double>{x, y, x + 12, y + 12}, "OHC"));
            batch.push_back(cells.back());
        }
        large->add_children(batch);
        for (std::int64_t k = 0; k < 20000; k += 10) {
            // Ids start at 100000, clear of the cells' 0 to 19999. Every tenth cell gives 2,000
            // synapses.
            auto s = std::make_shared<Synapse>(1, 1, 2, 2, 100000 + k, cells[k], std::any{}, 1.0);
            cells[k]->add_child(s);
            synapses.push_back(s);
        }
        outline = std::make_unique<PieceTreeViewerWidget>(cochlea);
        outline->resize(320, 900);
        outline->show();
        outline->updateItemOrder();
        expand();
    }

    void expand() {
        // Running the pending events here gets the layout that follows the expansion done now,
        // instead of inside the next timed span.
        large->tree_item->setExpanded(true);
        QApplication::processEvents();
    }

    // The large piece's rows back in their first order, expanded.
    void restore_rows() {
        QTreeWidgetItem* row = large->tree_item.get();
        // takeChildren detaches the rows without deleting them, and the cells still hold their
        // items, so the returned list can be dropped. Rows that survived a removal must be
        // detached too: an item that still has a parent is not inserted again, and the first order
        // would be lost.
        const QList<QTreeWidgetItem*> left = row->takeChildren();
        (void)left;
        QList<QTreeWidgetItem*> all;
        for (const auto& c : cells) all.append(c->tree_item.get());
        row->addChildren(all);
        expand();
    }
};

Scene& scene() {
    // Built on the first call, which each benchmark makes ahead of its timed loop, so the set-up
    // is in no figure.
    static Scene s;
    return s;
}

void BM_Build(benchmark::State& state) {
    Scene& s = scene();
    double events = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        s.outline->setNewSate(s.cochlea);
        s.outline->updateItemOrder();
        // The rebuild alone is the reported time. Layout and painting are timed separately into
        // events, and the expansion that readies the next iteration is not timed.
        state.SetIterationTime(seconds_since(start));
        start = Clock::now();
        QApplication::processEvents();  // the tree lays out and paints
        events += seconds_since(start);
        s.expand();
    }
    state.counters["then_layout_ms"] = 1e3 * events / static_cast<double>(state.iterations());
    state.SetLabel("target <= 50 ms");
}
BENCHMARK(BM_Build)->Name("Outline/Build/setNewSate+updateItemOrder")->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Select(benchmark::State& state) {
    Scene& s = scene();
    std::size_t k = 0;
    for (auto _ : state) {
        // Wraps around after 2,000 synapses, so consecutive iterations always select different
        // rows.
        const auto& synapse = s.synapses[k++ % s.synapses.size()];
        // The whole way is timed: from the row to its index path, from the path to the item in the
        // state, then the selection along that path.
        const TreeIndexPath path = s.outline->getIndiciesToItem(synapse->tree_item.get(), 0);
        // The looked-up item is not needed afterwards; this keeps the compiler from dropping the
        // lookup.
        benchmark::DoNotOptimize(s.cochlea->get_child_at_indices(path));
        s.cochlea->set_selected_for_all_children(path);
    }
    state.SetLabel("target <= 50 us");
}
BENCHMARK(BM_Select)->Name("Outline/Select/synapse row to state selection")->Unit(benchmark::kMicrosecond);

void BM_Remove(benchmark::State& state) {
    Scene& s = scene();
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<std::size_t> order(s.cells.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The fixed seed gives the same permutation for every count, so the 1,250 cells of the
    // smallest case are also among the 5,000 of the largest.
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    std::vector<std::shared_ptr<StateItem>> gone;
    for (std::size_t i = 0; i < count; ++i) gone.push_back(s.cells[order[i]]);
    double events = 0;
    for (auto _ : state) {
        // The previous iteration took these rows out, so they must return, untimed, before they
        // can be removed again.
        s.restore_rows();
        // order[count] is the first cell past those in gone, so its row stays. This needs count to
        // be below the number of cells.
        s.outline->tree->setCurrentItem(s.cells[order[count]]->tree_item.get());  // a kept row is current
        auto start = Clock::now();
        s.outline->removeItems(gone);
        state.SetIterationTime(seconds_since(start));
        start = Clock::now();
        QApplication::processEvents();
        events += seconds_since(start);
    }
    // The last iteration leaves its rows out, and the scene is used again by later runs.
    s.restore_rows();
    state.counters["then_layout_ms"] = 1e3 * events / static_cast<double>(state.iterations());
    state.SetLabel(count == 5000 ? "target <= 100 ms, linear in the count" : "linear in the count");
}
// Each count doubles the one before, so a linear removal should take about twice as long from one
// case to the next.
BENCHMARK(BM_Remove)
    ->Name("Outline/Remove/scattered cells of 20000")
    ->Arg(1250)
    ->Arg(2500)
    ->Arg(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
