// Small HDF5 files made to declare far more than they store, and files
// within the bound for their size, each read as the reader process reads it
// in a process of its own: the peak memory of the read and its time, beside the bound for the file's size. Then what
// a batch keeps of the heavily compressed file within the bound: the bytes
// its experiments hold, built from the trials the reader process sent.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "bench/support/peak_memory.h"
#include "evok/vault_file.h"
#include "evok/vault_process.h"
#include "tests/evok/hdf5_fixture.h"

namespace {

struct Files {
    QTemporaryDir dir;
    std::vector<std::string> paths;
    Files() {
        for (size_t i = 0; i < hdf5_fixture::crafted().size(); ++i) {
            paths.push_back(dir.filePath(QString("crafted-%1.h5").arg(i)).toStdString());
            hdf5_fixture::write(paths.back(), hdf5_fixture::crafted()[i]);
        }
    }
};

Files& files() {
    static Files f;
    return f;
}

double file_bytes(const std::string& path) {
    return static_cast<double>(QFileInfo(QString::fromStdString(path)).size());
}

double bound_bytes(const std::string& path) {
    return static_cast<double>(vault_file::memory_bound(static_cast<std::uint64_t>(file_bytes(path))));
}

// Runs body in a child process, as the reader runs in one of its own: the
// growth of its resident memory at the peak of body, in bytes, and what
// body gave.
std::pair<double, bool> in_child(const std::function<bool()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) return {-1, false};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::malloc_trim(0);  // the pages the parent freed are not this read's
        const std::int64_t start = tarnel::bench::reset_peak();
        const bool ok = body();
        const double grown = 1e3 * static_cast<double>(tarnel::bench::status_kb("VmHWM:") - start);
        const ssize_t sent = ::write(channel[1], &grown, sizeof grown);
        ::_exit(ok && sent == sizeof grown ? 0 : 1);
    }
    ::close(channel[1]);
    double grown = -1;
    if (::read(channel[0], &grown, sizeof grown) != sizeof grown) grown = -1;
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {grown, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

void BM_ReadCraftedFile(benchmark::State& state) {
    const auto i = static_cast<size_t>(state.range(0));
    const std::string& path = files().paths[i];
    state.SetLabel(hdf5_fixture::crafted()[i].name);
    double peak = 0;
    bool read = false;
    for (auto _ : state) {
        const auto [bytes, ok] = in_child([&] {
            try {
                benchmark::DoNotOptimize(vault_file::read(path, 8.5e-3));
                return true;
            } catch (const std::exception&) {
                return false;
            }
        });
        peak = std::max(peak, bytes);
        read = ok;
    }
    state.counters["file_KB"] = file_bytes(path) / 1e3;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["bound_MB"] = bound_bytes(path) / 1e6;
    state.counters["refused"] = read ? 0 : 1;
}
BENCHMARK(BM_ReadCraftedFile)->DenseRange(0, static_cast<int>(hdf5_fixture::crafted().size()) - 1)->Unit(benchmark::kMillisecond);

// Bytes the allocator has handed out and not taken back.
double in_use() {
    const struct mallinfo2 m = ::mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd);
}

void BM_BatchKeepsOfACompressedFile(benchmark::State& state) {
    const std::string& path = files().paths[4];
    state.SetLabel(hdf5_fixture::crafted()[4].name);
    vault_process::ReaderProcess reader;
    double kept = 0;
    for (auto _ : state) {
        const double before = in_use();
        const auto experiments = reader.load(path);
        kept = in_use() - before;
        benchmark::DoNotOptimize(experiments);
    }
    state.counters["file_KB"] = file_bytes(path) / 1e3;
    state.counters["kept_MB"] = kept / 1e6;
    state.counters["bound_MB"] = bound_bytes(path) / 1e6;
}
BENCHMARK(BM_BatchKeepsOfACompressedFile)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
