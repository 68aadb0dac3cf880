// Reading 100 MB VOC files: one of deeply nested elements around a single
// box, one of 500,000 flat objects. Reports MB/s and the peak of resident
// memory during the read above what the process held before it, against the
// file's size (targets: at least 50 MB/s, at most twice the file).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "bench/support/peak_memory.h"
#include "lib/markup_intake.h"

namespace {

constexpr std::size_t kTarget = 100'000'000;

// Created on first use and deleted with its files when the program exits, so both generated
// documents outlast the benchmark calls that read them.
QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// Odd numbers give OHC, even ones IHC. Coordinates wrap while each box stays 12 wide and 14 high:
// i = 4100 gives xmin 100, ymin 1100, xmax 112, ymax 1114.
std::string box_object(int i) {
    return "<object><name>" + std::string(i % 2 ? "OHC" : "IHC") +
           "</name><pose>Unspecified</pose><truncated>0</truncated><difficult>0</difficult><bndbox><xmin>" +
           std::to_string(i % 4000) + "</xmin><ymin>" + std::to_string(i % 3000) + "</ymin><xmax>" +
           std::to_string(i % 4000 + 12) + "</xmax><ymax>" + std::to_string(i % 3000 + 14) + "</ymax></bndbox></object>\n";
}

// Written once per run: "<annotation><a><a>…box…</a></a></annotation>".
QString nested_file() {
    const QString path = folder().filePath("nested.xml");
    std::ofstream out(path.toStdString(), std::ios::binary);
    // Seven bytes a level make 14,285,714 levels, or 99,999,998 bytes of tags; the box and the
    // root element come on top.
    const std::size_t depth = kTarget / 7;  // "<a>" and "</a>"
    out << "<annotation>";
    for (std::size_t i = 0; i < depth; ++i) out << "<a>";
    out << box_object(1);
    for (std::size_t i = 0; i < depth; ++i) out << "</a>";
    out << "</annotation>\n";
    return path;
}

QString flat_file() {
    const QString path = folder().filePath("flat.xml");
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << "<annotation><folder>imgs</folder><filename>a.tif</filename>";
    // Each object has a share of 200 bytes. Object 0 takes 181, which leaves 7 spaces of filler;
    // lines then run from 196 to 206 bytes as the coordinates gain digits. The subtraction is
    // unsigned, so an object text longer than 188 bytes would wrap it to a huge length.
    const std::string filler(kTarget / 500'000 - box_object(0).size() - 12, ' ');
    for (int i = 0; i < 500'000; ++i) out << box_object(i) << "<!--" << filler << "-->\n";
    out << "</annotation>\n";
    return path;
}

void read_file(benchmark::State& state, const QString& path, std::size_t boxes) {
    // Opened at its end, the stream's position is the file size.
    const auto size = static_cast<double>(std::ifstream(path.toStdString(), std::ios::ate | std::ios::binary).tellg());
    std::int64_t extra_kb = 0;
    for (auto _ : state) {
        const std::int64_t base = tarnel::bench::reset_peak();
        const auto [read, labels] = data_from_xml(path);
        // Read while the boxes and labels are still alive; the largest growth of all iterations is
        // kept.
        extra_kb = std::max(extra_kb, tarnel::bench::status_kb("VmHWM:") - base);
        if (read.size() != boxes) state.SkipWithError("wrong number of boxes");
        benchmark::DoNotOptimize(labels.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
    state.counters["file_MB"] = size / 1e6;
    state.counters["peak_extra_MB"] = static_cast<double>(extra_kb) * 1024 / 1e6;
    state.counters["peak_per_file"] = static_cast<double>(extra_kb) * 1024 / size;
}

void BM_VocNested(benchmark::State& state) {
    // Static, so the file is written on the first call only, and before the timed loop starts.
    static const QString path = nested_file();
    read_file(state, path, 1);
}
BENCHMARK(BM_VocNested)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_VocFlat(benchmark::State& state) {
    static const QString path = flat_file();
    read_file(state, path, 500'000);
}
BENCHMARK(BM_VocFlat)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
