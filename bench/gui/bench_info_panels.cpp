// The information panels on the paths users feel: the footer on every mouse
// move and when a large image is shown, and the refreshes after an edit of a
// piece with many children.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <chrono>
#include <memory>
#include <vector>

#include "gui/cell_card.h"
#include "gui/slide_card.h"
#include "gui/status_strip.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "tests/support/test_application.h"

namespace {

// Times calls into the footer, the piece card and the cell card, made directly on real widgets
// over synthetic pieces. make_piece supplies an image of pseudo-random samples, and Crowded builds
// on it a cochlea whose piece has many accepted children. Every benchmark asks for the
// QApplication first, because Qt allows no widget before it exists. The pieces are function-local
// statics: the library may call a benchmark function several times while it settles on an
// iteration count, and the costly setup then happens once, outside the timed loop.
template <typename T>
std::shared_ptr<Piece> make_piece(std::int64_t side, const std::shared_ptr<Cochlea>& cochlea = nullptr) {
    std::vector<T> values(static_cast<std::size_t>(side * side * 3));
    // A fixed seed gives the same samples on every run, so timings compare like with like.
    std::uint32_t state = 12345;
    for (auto& v : values) {
        state = state * 1664525u + 1013904223u;
        // Samples come from the high bits of the state, since the low bits of such a generator
        // repeat after short periods. For float, 24 bits are kept, which a float holds exactly:
        // the largest, 16777215 / 16777216, stays below 1. For integers the shift is 24 for uint8
        // and 16 for uint16, which covers the full range of the type.
        if constexpr (std::is_floating_point_v<T>)
            v = static_cast<T>(state >> 8) / static_cast<T>(1 << 24);
        else
            v = static_cast<T>(state >> (32 - 8 * sizeof(T)));
    }
    return std::make_shared<Piece>(tarnel::ImageArray::from_values(side, side, 3, std::move(values)), "bench", 0,
                                   cochlea);
}

// A small piece on a cochlea with `cells` cells (every third OHC) and a synapse
// for every tenth cell, all accepted; the first `selected` cells selected.
struct Crowded {
    std::shared_ptr<Cochlea> cochlea = std::make_shared<Cochlea>(0, nullptr);
    // Must stay declared after cochlea, which its initialiser uses.
    std::shared_ptr<Piece> piece = make_piece<std::uint8_t>(64, cochlea);

    Crowded(std::int64_t cells, std::int64_t selected) {
        cochlea->add_child(piece);
        cochlea->set_selected_children({0});
        std::vector<StateItem::Ptr> items;
        // Cells and synapses draw from one counter, so ids are unique across both but differ from
        // i: cell 0 gets id 0, its synapse 1, and the cell at i = 1 gets id 2.
        std::int64_t id = 0;
        for (std::int64_t i = 0; i < cells; ++i) {
            // Rows of 100 boxes, 4 wide at a pitch of 5, so neighbours never overlap: i = 250
            // lands at x = 250, y = 10.
            const double x = static_cast<double>(i % 100) * 5, y = static_cast<double>(i / 100) * 5;
            auto c = std::make_shared<Cell>(id++, piece, 1.0, std::vector<double>{x, y, x + 4, y + 4},
                                            i % 3 ? "IHC" : "OHC");
            c->setGroundTruth(true);
            items.push_back(c);
            if (i % 10 == 0) items.push_back(std::make_shared<Synapse>(x, y, x + 1, y + 1, id++, piece));
        }
        piece->add_children(items);
        std::vector<std::int64_t> ids;
        // Counts items in insertion order, synapses included: selected = 3 takes cell 0, its
        // synapse and cell 1.
        for (const auto& item : items)
            if (static_cast<std::int64_t>(ids.size()) < selected) ids.push_back(item->id);
        piece->set_selected_children(ids);
    }
};

void BM_FooterMouseMove(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    FooterWidget footer;
    footer.resize(1200, 20);
    footer.show();
    // SkipWithError does not return; it makes the timed loop below run no iterations.
    if (!QTest::qWaitForWindowExposed(&footer)) state.SkipWithError("the footer was not shown");
    std::vector<std::vector<double>> positions;
    // A diagonal from (0.3, 4095.3) in steps of 0.4096, so successive calls never get equal
    // coordinates.
    for (int i = 0; i < 10000; ++i) positions.push_back({i * 0.4096 + 0.3, 4096 - i * 0.4096 - 0.7});
    std::size_t i = 0;
    for (auto _ : state) {
        footer.populate_mouse_position(positions[i]);
        i = (i + 1) % positions.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FooterMouseMove)->Name("FooterMouseMove/4096")->Unit(benchmark::kMicrosecond);

// The first showing reads every sample once (a new footer each time).
template <typename T>
void BM_FooterShowPieceFirst(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    static const auto piece = make_piece<T>(4096);
    for (auto _ : state) {
        state.PauseTiming();
        auto footer = std::make_unique<FooterWidget>();
        state.ResumeTiming();
        footer->setActivePiece(piece);
        benchmark::DoNotOptimize(footer->image_info);
        state.PauseTiming();
        // Destroyed while the clock is paused; left to the end of the loop body, the destructor
        // would be timed.
        footer.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FooterShowPieceFirst<std::uint8_t>)->Name("FooterShowPiece/first/4096x4096x3/uint8")->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FooterShowPieceFirst<std::uint16_t>)->Name("FooterShowPiece/first/4096x4096x3/uint16")->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FooterShowPieceFirst<float>)->Name("FooterShowPiece/first/4096x4096x3/float32")->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// Showing the same piece again reads no sample.
template <typename T>
void BM_FooterShowPieceAgain(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    static const auto piece = make_piece<T>(4096);
    FooterWidget footer;
    // This untimed call pays for the first reading, leaving only repeats in the loop.
    footer.setActivePiece(piece);
    for (auto _ : state) footer.setActivePiece(piece);
}
BENCHMARK(BM_FooterShowPieceAgain<std::uint8_t>)->Name("FooterShowPiece/again/4096x4096x3/uint8")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FooterShowPieceAgain<std::uint16_t>)->Name("FooterShowPiece/again/4096x4096x3/uint16")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FooterShowPieceAgain<float>)->Name("FooterShowPiece/again/4096x4096x3/float32")
    ->Unit(benchmark::kMillisecond);

void BM_PieceCardUpdate(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    // 20,000 cells bring 2,000 synapses, so the piece has 22,000 children.
    static Crowded world(20000, 0);
    PieceSidebarInfoWidget card(world.cochlea);
    for (auto _ : state) card.update();
}
BENCHMARK(BM_PieceCardUpdate)->Name("PieceCardUpdate/20000cells")->Unit(benchmark::kMillisecond);

void BM_FooterCounts(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    static Crowded world(20000, 0);
    FooterWidget footer(world.piece);
    for (auto _ : state) footer.update_cell_counts();
}
BENCHMARK(BM_FooterCounts)->Name("FooterCounts/20000cells")->Unit(benchmark::kMillisecond);

void BM_CellCardSelection(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    // 5,000 cells and 500 synapses make exactly 5,500 items; a change to the cell count needs the
    // second number changed too.
    static Crowded world(5000, 5500);  // every cell and synapse selected
    // Fetched once, so the loop times the card and not the gathering of the selection.
    const auto items = world.piece->get_selected_children();
    CellSidebarInfoWidget card;
    for (auto _ : state) card.set_active_cell(items);
}
BENCHMARK(BM_CellCardSelection)->Name("CellCardSelection/5000cells")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
