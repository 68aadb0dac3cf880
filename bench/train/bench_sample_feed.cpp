// Training-set construction and item access, collation and image preparation.
#include <ATen/ATen.h>
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <random>

#include "tests/support/test_support.h"
#include "tests/train/train_fixtures.h"
#include "train/sample_feed.h"

namespace {

using namespace train_fixtures;

// Four documents of one 2048 × 2048 × 3 piece each, with 200 cells.
struct Documents {
    // Owns the files that the paths name, so it has to live as long as the paths are used.
    QTemporaryDir dir;
    std::vector<std::string> paths;
    Documents() {
        tarnel::test_support::ensure_application();
        // A single generator runs on through all four documents, so their pixels differ from each
        // other but repeat from run to run.
        std::mt19937 random(5);
        for (int d = 0; d < 4; ++d) {
            std::vector<std::uint8_t> v(2048u * 2048u * 3u);
            for (auto& x : v) x = static_cast<std::uint8_t>(random());
            std::vector<CellSpec> cells;
            for (int c = 0; c < 200; ++c) {
                // A grid of 20 columns and 10 rows, 100 apart. The row relies on integer division:
                // c = 37 gives x = 1700, y = 100. The last box ends at 1930, 930, inside the 2048
                // image.
                const double x = c % 20 * 100.0, y = c / 20 * 100.0;
                cells.push_back({{x, y, x + 30, y + 30}, c % 4 ? "OHC" : "IHC"});
            }
            paths.push_back(write_document(dir, "doc" + std::to_string(d) + ".tarnel",
                                           {{tarnel::ImageArray::from_values(2048, 2048, 3, std::move(v)), cells}}));
        }
    }
};

// Built at the first call, which the benchmarks make outside their timed loops; later callers
// reuse the same files.
Documents& documents() {
    static Documents d;
    return d;
}

void BM_DatasetConstruction(benchmark::State& state) {
    const auto& paths = documents().paths;
    for (auto _ : state) {
        sample_feed::dataset set(paths);
        benchmark::DoNotOptimize(set.image.data());
    }
    // Four documents of 2048 × 2048 × 3 bytes, about 50.3 MB for each construction; the counter
    // then divides the total by the measured time.
    const double megabytes = 4.0 * 2048 * 2048 * 3 / 1e6;
    state.counters["MB_pixels_per_s"] = benchmark::Counter(megabytes * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DatasetConstruction)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_DatasetItem(benchmark::State& state) {
    sample_feed::dataset set(documents().paths, nullptr, 4);
    std::int64_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(set.get(i));
        // Walks the items in order and wraps at the end, so the index stays valid however many
        // iterations the library picks. The set must not be empty.
        i = (i + 1) % set.size();
    }
    state.SetLabel("target <= 5 us per item");
}
BENCHMARK(BM_DatasetItem)->Unit(benchmark::kNanosecond);

void BM_MultiDatasetItem(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string path = write_document(dir, "small.tarnel", {{uint8_image(16, 16, 3), {{{1, 1, 4, 4}, "OHC"}}}});
    std::vector<std::shared_ptr<sample_feed::dataset>> members;
    // All members read the same tiny file, which keeps setup and memory small while the number of
    // members stays high.
    for (int m = 0; m < 100; ++m)
        members.push_back(std::make_shared<sample_feed::dataset>(std::vector<std::string>{path}, nullptr, 1000));
    sample_feed::MultiDataset multi(members);
    std::mt19937 random(3);
    // The range is the 100 members times the 1000 passed to each, so these three numbers must
    // change together. Random indices spread the lookups over the members.
    for (auto _ : state) benchmark::DoNotOptimize(multi.get(static_cast<std::int64_t>(random() % 100000)));
    state.SetLabel("target <= 5 us per item");
}
BENCHMARK(BM_MultiDatasetItem)->Unit(benchmark::kNanosecond);

void BM_Colate16(benchmark::State& state) {
    sample_feed::dataset set(documents().paths, nullptr, 4);
    for (auto _ : state) {
        // Fetching the 16 samples is kept out of the timing, so that the figure is for collation
        // and not for item access.
        state.PauseTiming();
        std::vector<sample_feed::Sample> batch;
        for (int i = 0; i < 16; ++i) batch.push_back(set.get(i));
        state.ResumeTiming();
        benchmark::DoNotOptimize(sample_feed::colate(batch).first.data());
    }
}
BENCHMARK(BM_Colate16)->Unit(benchmark::kMicrosecond);

void BM_PrepareImage(benchmark::State& state) {
    // Channels come first here. Values drawn from [0, 1) are scaled and truncated to bytes from 0
    // to 254, once, before the loop.
    const at::Tensor image = at::rand({3, 2048, 2048}).mul(255).to(at::kByte);
    for (auto _ : state) benchmark::DoNotOptimize(sample_feed::dataset::prepare_image(image));
}
BENCHMARK(BM_PrepareImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
