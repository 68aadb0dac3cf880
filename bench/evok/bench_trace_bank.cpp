// The store as it grows over months, 1,000 entries of 20 levels x 256
// samples: Store (one new experiment merged into what the file holds under
// the lock, the new file read back, then written) beside a plain write of
// the same store (written whole, nothing read), in processes of their own
// as the first Store after the start, and many of each in one long-lived
// process, with the load of the store between them. Then a crafted store
// whose directory names one large record many times: the time and peak
// memory of its refusal, beside the memory the records would have taken;
// and the start with a FIFO, a device or a large file in the store's place.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bench/support/peak_memory.h"
#include "bench/support/step_times.h"
#include "evok/trace_bank.h"
#include "evok/trace_bank_reader.h"
#include "tests/evok/store_bytes.h"
#include "utils/errors.h"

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

// A store file of 1,000 analysed experiments, made once.
struct Bank {
    QTemporaryDir dir;
    Bank() {
        std::vector<std::shared_ptr<ABRExperiment>> all;
        for (int i = 0; i < 1000; ++i) all.push_back(analysed(i));
        ABRStore(dir.path().toStdString()).add_experiment(all);
    }
    std::string file() const { return dir.filePath(ABRStore::file_name).toStdString(); }
};

Bank& bank() {
    static Bank b;
    return b;
}

// The store's file copied into a folder of its own, as it stands at a start.
std::unique_ptr<QTemporaryDir> copy_of_bank() {
    auto copy = std::make_unique<QTemporaryDir>();
    QFile::copy(QString::fromStdString(bank().file()), copy->filePath(ABRStore::file_name));
    return copy;
}

// In a process started for it: the store opened as at the start, then one
// step timed, Store of a new experiment ("save") or a plain write of the
// same store with it ("write"); prints its wall and processor milliseconds.
int one_step(const std::string& step, const std::string& file) {
    QTemporaryDir dir;
    QFile::copy(QString::fromStdString(file), dir.filePath(ABRStore::file_name));
    ABRStore store(dir.path().toStdString());
    const auto e = analysed(100000);
    tarnel::bench::StepTimes t;
    if (step == "save") {
        t.time([&] { store.store_experiment(e); });
    } else {
        store.add_experiment(e, false);
        t.time([&] { store.save_as(dir.filePath("plain.trch").toStdString()); });
    }
    std::printf("%f %f\n", t.median_ms(), t.median_cpu_ms());
    return 0;
}

bool run_step(const char* step, tarnel::bench::StepTimes& times) {
    QProcess p;
    p.start("/proc/self/exe", {"--store-step", step, QString::fromStdString(bank().file())});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) return false;
    double wall = 0, cpu = 0;
    if (std::sscanf(p.readAllStandardOutput().constData(), "%lf %lf", &wall, &cpu) != 2) return false;
    times.add(wall, cpu);
    return true;
}

// Store's figures beside the plain write's: a Store may take at most twice
// as long.
void report(benchmark::State& state, const tarnel::bench::StepTimes& save, const tarnel::bench::StepTimes& write) {
    state.counters["save_ms"] = save.median_ms();
    state.counters["save_cpu_ms"] = save.median_cpu_ms();
    state.counters["write_ms"] = write.median_ms();
    state.counters["write_cpu_ms"] = write.median_cpu_ms();
    const double ratio = save.median_ms() / write.median_ms();
    state.counters["save_per_write"] = ratio;
    state.counters["limit"] = 2.0;
    state.counters["file_MB"] = static_cast<double>(QFileInfo(QString::fromStdString(bank().file())).size()) / 1e6;
    state.SetLabel(ratio <= 2.0 ? "met limit" : "OVER limit");
}

// The first Store of a process just started, each step in a process of its own.
void BM_StoreBesidePlainWrite_FreshProcess(benchmark::State& state) {
    tarnel::bench::StepTimes save, write;
    for (auto _ : state)
        for (int i = 0; i < 5; ++i)
            if (!run_step("save", save) || !run_step("write", write)) state.SkipWithError("a step's process failed");
    report(state, save, write);
}
BENCHMARK(BM_StoreBesidePlainWrite_FreshProcess)->Iterations(1)->Unit(benchmark::kMillisecond);

// Forty Stores and plain writes in one process, taking turns, with a load
// of the store after each: the load's time at the first round and the last.
void BM_StoreBesidePlainWrite_LongLivedProcess(benchmark::State& state) {
    const auto dir = copy_of_bank();
    const std::string folder = dir->path().toStdString();
    tarnel::bench::StepTimes save, write, first_load, last_load;
    for (auto _ : state) {
        ABRStore store(folder);
        constexpr int rounds = 40;
        for (int i = 0; i < rounds; ++i) {
            const auto e = analysed(200000 + i);
            save.time([&] { store.store_experiment(e); });
            write.time([&] { store.save_as(dir->filePath("plain.trch").toStdString()); });
            tarnel::bench::StepTimes& load = i < rounds / 4 ? first_load : last_load;
            if (i < rounds / 4 || i >= rounds - rounds / 4)
                load.time([&] { benchmark::DoNotOptimize(ABRStore(folder).size()); });
        }
    }
    report(state, save, write);
    state.counters["load_first_ms"] = first_load.median_ms();
    state.counters["load_last_ms"] = last_load.median_ms();
    state.counters["load_last_cpu_ms"] = last_load.median_cpu_ms();
}
BENCHMARK(BM_StoreBesidePlainWrite_LongLivedProcess)->Iterations(1)->Unit(benchmark::kMillisecond);

// Entries of 3,800 levels x 256 samples, each naming a record of its own
// whose place in the directory is that of the first: 3.9 MB of samples read
// once per entry, 1.9 GB for 500 entries, were the overlap not refused.
void BM_StoreOfOverlappingRecordsRefused(benchmark::State& state) {
    using namespace store_bytes;
    constexpr int entries = 500;
    constexpr std::int64_t rows = 3800;
    std::vector<std::pair<std::string, Fields>> pickled;
    std::vector<std::pair<std::string, std::string>> storages;
    Pickle levels;
    levels.op(']').op('(');
    for (std::int64_t l = 0; l < rows; ++l) levels.integer(l % 200);
    levels.op('e');
    for (int k = 0; k < entries; ++k) {
        TensorSpec t;
        t.key = std::to_string(k);
        t.numel = rows * 256;
        t.sizes = {1, 1, rows, 256};
        t.strides = {rows * 256, rows * 256, 256, 1};
        std::string key = "k";
        key += t.key;
        pickled.push_back({key, with(with(entry_fields(), "waveforms", tensor(t)), "levels", levels.b)});
        storages.push_back({t.key, k == 0 ? floats(std::vector<float>(rows * 256, 0.5f)) : std::string()});
    }
    std::string bytes = store(store_pickle(pickled), storages);
    const std::size_t first = directory_entry(bytes, "archive/data/0");
    const auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(number_at(bytes, at, 4)); };
    const std::uint32_t crc = u32(first + 16), size = u32(first + 20), offset = u32(first + 42);
    for (int k = 1; k < entries; ++k) {
        const std::size_t at = directory_entry(bytes, "archive/data/" + std::to_string(k));
        put_u32(bytes, at + 16, crc);
        put_u32(bytes, at + 20, size);
        put_u32(bytes, at + 24, size);
        put_u32(bytes, at + 42, offset);
    }
    QTemporaryDir dir;
    const std::string path = dir.filePath("trace_bank.trch").toStdString();
    {
        QFile f(QString::fromStdString(path));
        f.open(QIODevice::WriteOnly);
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    std::int64_t extra_kb = 0;
    for (auto _ : state) {
        const std::int64_t base = tarnel::bench::reset_peak();
        try {
            trace_bank_reader::read_store_file(path);
            state.SkipWithError("a store of overlapping records was read");
        } catch (const tarnel::ValueError&) {
        }
        extra_kb = std::max(extra_kb, tarnel::bench::status_kb("VmHWM:") - base);
    }
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / (1 << 20);
    state.counters["peak_extra_MB"] = static_cast<double>(extra_kb) / 1024.0;
    state.counters["unrefused_MB"] = static_cast<double>(entries) * rows * 256 * sizeof(float) / (1 << 20);
}
BENCHMARK(BM_StoreOfOverlappingRecordsRefused)->Unit(benchmark::kMillisecond);

// The start with something else in the store's place: a FIFO, a link to
// /dev/zero, 1 GB and 400 MB of zeros (sparse). Each is refused and moved
// aside at once; the target is well under a second.
void BM_StartBesideWhatIsNoStore(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("trace_bank.trch").toStdString();
    const auto make = [&] {
        switch (state.range(0)) {
        case 0: ::mkfifo(file.c_str(), 0600); break;
        case 1: ::symlink("/dev/zero", file.c_str()); break;
        default: {
            QFile f(QString::fromStdString(file));
            f.open(QIODevice::WriteOnly);
            f.resize(state.range(0) == 2 ? std::int64_t{1} << 30 : std::int64_t{400} << 20);
        }
        }
    };
    for (auto _ : state) {
        state.PauseTiming();
        for (const QString& aside : QDir(dir.path()).entryList(QDir::Files | QDir::System)) QFile::remove(dir.filePath(aside));
        make();
        state.ResumeTiming();
        const OpenedStore opened = open_store_at_start(dir.path().toStdString());
        if (!opened.store || opened.notice.empty()) state.SkipWithError("the start did not refuse it");
    }
}
BENCHMARK(BM_StartBesideWhatIsNoStore)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--store-step") == 0) return one_step(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
