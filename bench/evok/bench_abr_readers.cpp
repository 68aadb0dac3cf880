// Reading recordings as a day's batch does: 1,000 QMV files of 20 levels x
// 512 samples, the older reader's construction (estimate included) of one,
// and an HDF5 file of 10,000 trials x 1 x 1,000 samples at four frequencies
// (budget 1 s): as the workbench reads it, a batch that starts the reader
// process, reads the file there and builds the experiments here; and in this
// process, as the tests and the fuzzer read it. The HDF5 figures are the
// medians of the wall times, beside the budget.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <iostream>
#include <sstream>

#include "evok/qmv_format.h"
#include "evok/trace_reader.h"
#include "evok/vault_process.h"
#include "evok/vault_reader.h"
#include "bench/support/step_times.h"
#include "tests/evok/hdf5_fixture.h"
#include "tests/evok/qmv_fixture.h"

namespace {

constexpr int kFiles = 1000;
constexpr int kTrials = 10000;
constexpr double kHDF5BudgetMs = 1000.0;  // for the 10,000 trials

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
        for (int t = 0; t < kTrials; ++t) {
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


// A batch of that one file as the workbench's worker reads it: the reader
// process started at the batch's first HDF5 file, the file read there, the
// trials sent back and the experiments built here, the reader ended with
// the batch. The experiments are freed outside the timing.
void BM_VaultBatchThroughReaderProcess(benchmark::State& state) {
    const std::string& path = files().hdf5;
    const std::string program = vault_process::reader_path();
    tarnel::bench::StepTimes times;
    for (auto _ : state) {
        std::vector<std::shared_ptr<ABRExperiment>> read;
        times.time(state, [&] {
            vault_process::ReaderProcess reader(program);
            read = reader.load(path);
        });
        benchmark::DoNotOptimize(read);
    }
    times.report(state, kHDF5BudgetMs);
    state.counters["trials_per_s"] = benchmark::Counter(kTrials, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VaultBatchThroughReaderProcess)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The same file read in this process (the tests' and the fuzzer's path).
void BM_VaultLoadInProcess(benchmark::State& state) {
    const std::string& path = files().hdf5;
    tarnel::bench::StepTimes times;
    for (auto _ : state) {
        std::vector<std::shared_ptr<ABRExperiment>> read;
        times.time(state, [&] { read = vault_reader::load(path); });
        benchmark::DoNotOptimize(read);
    }
    times.report(state, kHDF5BudgetMs);
    state.counters["trials_per_s"] = benchmark::Counter(kTrials, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VaultLoadInProcess)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
