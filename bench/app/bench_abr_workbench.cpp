// The workbench's batch: 200 recordings of 15 levels x 512 samples read and
// analysed (peaks, notches, threshold) as its worker does, one after another.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <iostream>
#include <sstream>

#include "app/abr_workbench.h"
#include "tests/evok/qmv_fixture.h"

namespace {

void BM_WorkbenchBatch(benchmark::State& state) {
    QTemporaryDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 200; ++i) {
        const QString p = dir.filePath(QString("mouseABR-%1-1.txt").arg(i));
        qmv_fixture::write(p, qmv_fixture::text(qmv_fixture::sweep(90, 15, 512, static_cast<unsigned>(i), 5)));
        paths.push_back(p.toStdString());
    }
    std::ostringstream quiet;  // fallback notes of the fits
    auto* old = std::cout.rdbuf(quiet.rdbuf());
    // QMV text only: no HDF5 reader is started.
    const HDF5Read no_hdf5 = [](const std::string&) -> std::vector<std::shared_ptr<ABRExperiment>> { return {}; };
    for (auto _ : state)
        for (const auto& p : paths) benchmark::DoNotOptimize(read_and_analyse(p, no_hdf5));
    std::cout.rdbuf(old);
    state.counters["files_per_s"] = benchmark::Counter(200, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WorkbenchBatch)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
