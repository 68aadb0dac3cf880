// Reading recordings as a day's batch does: 1,000 QMV files of 20 levels x
// 512 samples, the older reader's construction (estimate included) of one,
// and an HDF5 file of 10,000 trials x 1 x 1,000 samples at four frequencies,
// in this process and as the workbench reads it, through the reader process.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <iostream>
#include <sstream>

#include "evok/qmv_format.h"
#include "evok/trace_reader.h"
#include "evok/vault_process.h"
#include "evok/vault_reader.h"
#include "tests/evok/hdf5_fixture.h"
#include "tests/evok/qmv_fixture.h"

namespace {

constexpr int kFiles = 1000;

// The folder of fixture files, written once per run.
struct Files {
    QTemporaryDir dir;
    std::vector<std::string> qmv;
    std::string hdf5;
    Files() {
        for (int i = 0; i < kFiles; ++i) {
            const QString path = dir.filePath(QString("mouseABR-%1-1.txt").arg(i));
            qmv_fixture::write(path, qmv_fixture::text(qmv_fixture::sweep(95, 20, 512, static_cast<unsigned>(i), 5)));
            qmv.push_back(path.toStdString());
        }
        hdf5_fixture::Recording r;
        const double freqs[] = {4000, 8000, 16000, 32000};
        for (int t = 0; t < 10000; ++t) {
            r.frequencies.push_back(freqs[t % 4]);
            r.levels.push_back(90 - 5 * ((t / 4) % 15));
        }
        r.samples = 1000;
        r.fs = 100000;  // the 8.5 ms window keeps 850 of the 1,000 samples
        hdf5 = dir.filePath("trials.h5").toStdString();
        hdf5_fixture::write(hdf5, r);
    }
};

Files& files() {
    static Files f;
    return f;
}

void BM_ParseAbrFiles(benchmark::State& state) {
    const auto& paths = files().qmv;
    for (auto _ : state)
        for (const auto& p : paths) benchmark::DoNotOptimize(trace_reader::parse_abr_file(p));
    state.counters["files_per_s"] = benchmark::Counter(kFiles, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParseAbrFiles)->Unit(benchmark::kMillisecond);

void BM_OldParser(benchmark::State& state) {
    const std::string& path = files().qmv[0];
    std::ostringstream quiet;
    auto* old = std::cout.rdbuf(quiet.rdbuf());
    for (auto _ : state) benchmark::DoNotOptimize(trace_reader::old_Parser(path));
    std::cout.rdbuf(old);
}
BENCHMARK(BM_OldParser)->Unit(benchmark::kMillisecond);

void BM_VaultLoad(benchmark::State& state) {
    const std::string& path = files().hdf5;
    for (auto _ : state) benchmark::DoNotOptimize(vault_reader::load(path));
    state.counters["trials_per_s"] = benchmark::Counter(10000, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VaultLoad)->Unit(benchmark::kMillisecond);

// A batch of that one file: the reader process started, the file read there
// and the experiments sent back and rebuilt here.
void BM_VaultLoadThroughReaderProcess(benchmark::State& state) {
    const std::string& path = files().hdf5;
    for (auto _ : state) {
        vault_process::ReaderProcess reader;
        benchmark::DoNotOptimize(reader.load(path));
    }
    state.counters["trials_per_s"] = benchmark::Counter(10000, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VaultLoadThroughReaderProcess)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
