// The store as it grows over months: saving 1,000 entries of 20 levels x 256
// samples, and loading that file.
#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>

#include "evok/trace_bank.h"

namespace {

std::shared_ptr<ABRExperiment> analysed(int i) {
    auto e = std::make_shared<ABRExperiment>("day/mouseABR-" + std::to_string(i) + "-1.txt", 4.0 * (1 + i % 8), 40.0);
    for (int k = 0; k < 20; ++k) {
        std::vector<double> data(512);
        for (size_t s = 0; s < data.size(); ++s) data[s] = std::sin(0.01 * static_cast<double>(s * (k + 1) + i));
        e->add_waveform(std::make_shared<ABRWaveform>(95 - 5 * k, std::move(data), 1.0, e));
    }
    e->get_waveforms()[10]->set_as_threshold();
    return e;
}

struct Bank {
    QTemporaryDir dir;
    ABRStore store{dir.path().toStdString()};
    Bank() {
        std::vector<std::shared_ptr<ABRExperiment>> all;
        for (int i = 0; i < 1000; ++i) all.push_back(analysed(i));
        store.add_experiment(all, false);
    }
};

Bank& bank() {
    static Bank b;
    return b;
}

void BM_StoreSave(benchmark::State& state) {
    for (auto _ : state) bank().store.save();
    state.counters["file_bytes"] = static_cast<double>(QFileInfo(QString::fromStdString(bank().store.store_file_location)).size());
}
BENCHMARK(BM_StoreSave)->Unit(benchmark::kMillisecond);

void BM_StoreLoad(benchmark::State& state) {
    bank().store.save();
    for (auto _ : state) benchmark::DoNotOptimize(ABRStore(bank().dir.path().toStdString()).size());
}
BENCHMARK(BM_StoreLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
