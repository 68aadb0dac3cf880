// The import panel's costs: IMPORT must add nothing measurable to reading the
// images and making the pieces; ADD, with a list redraw per path, and UPDATE
// must feel instant.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <streambuf>

#include "gui/intake_panel.h"
#include "platform/image_reader.h"
#include "state/cochlea.h"
#include "tests/support/test_application.h"
#include "tests/utils/image_fixtures.h"

namespace {

// Stands in for the file dialog: the override hands back paths at once, so create_candidate runs
// without a user. The list has to be filled before that call.
class AnsweredPanel : public ImportImageWidget {
public:
    using ImportImageWidget::ImportImageWidget;
    QStringList paths;

protected:
    std::optional<QStringList> _choose_image_paths() override { return paths; }
};

// The panel's diagnostic lines go nowhere while it is measured.
class Silence {
public:
    // _null is declared ahead of _old, so it is already constructed when std::cout is given its
    // address. The stream is shared by the whole process, so the destructor must put the saved
    // buffer back before _null goes away.
    Silence() : _old(std::cout.rdbuf(&_null)) {}
    ~Silence() { std::cout.rdbuf(_old); }

private:
    struct Null : std::streambuf {
        // The buffer has no put area, so characters end up here. Returning c rather than
        // end-of-file reports success and keeps std::cout out of a failed state.
        int overflow(int c) override { return c; }
    } _null;
    std::streambuf* _old;
};

// 20 RGB images of 2048 × 2048, half 8-bit and half 16-bit, written once.
const QStringList& large_images() {
    // Both are static: the files must outlive every caller of the returned reference, and the
    // directory is deleted only at exit. A non-empty list means the files are already written.
    static QTemporaryDir dir;
    static QStringList paths;
    if (paths.isEmpty())
        for (int i = 0; i < 20; ++i) {
            const QString path = dir.filePath(QStringLiteral("piece_%1.tif").arg(i));
            // Even i gives 8 bits a sample, odd i 16: 2048 × 2048 × 3 samples are 12,582,912 bytes
            // in the first case and twice that in the second. Strips of 64 rows cut each image
            // into 32.
            fixtures::write_tiff(path.toStdString(), {.rows = 2048, .cols = 2048, .samples = 3,
                                                      .bits = static_cast<uint16_t>(i % 2 ? 16 : 8),
                                                      .rows_per_strip = 64});
            paths << path;
        }
    return paths;
}

// Empty files: ADD only asks whether they exist.
const QStringList& empty_files(int count) {
    // One directory and one list for each count, kept until exit. Adding a count to a std::map
    // moves no existing entry, so references returned earlier stay valid.
    static std::map<int, std::unique_ptr<QTemporaryDir>> dirs;
    static std::map<int, QStringList> lists;
    // The lookup inserts a null pointer for a count not seen before, which is what marks its files
    // as still to be made.
    auto& dir = dirs[count];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        for (int i = 0; i < count; ++i) {
            const QString path = dir->filePath(QStringLiteral("image_%1.tif").arg(i));
            // Opening for writing creates the file; the temporary QFile closes it at the end of
            // the statement.
            QFile(path).open(QIODevice::WriteOnly);
            lists[count] << path;
        }
    }
    return lists[count];
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// IMPORT through the panel beside the same reads and constructions alone; the
// reported time is the panel's.
void BM_ImportThroughPanelAgainstPlainReads(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    const QStringList& paths = large_images();
    double panel_total = 0, plain_total = 0;
    bool panel_first = true;
    for (auto _ : state) {
        auto cochlea = std::make_shared<Cochlea>(0, nullptr);
        // Only update_state_from_candidates is on the clock; making the panel, answering ADD and
        // connecting the signal come first. The signal has to arrive during that call, as made is
        // counted right after it. The time is taken before made and the panel are destroyed, so
        // freeing the images is not counted.
        const auto through_panel = [&] {
            PieceList made;
            AnsweredPanel panel(cochlea);
            panel.paths = paths;
            panel.create_candidate();
            QObject::connect(&panel, &ImportImageWidget::piecesAdded, [&](const PieceList& p) { made = p; });
            Silence quiet;
            const auto start = std::chrono::steady_clock::now();
            panel.update_state_from_candidates();
            const double seconds = seconds_since(start);
            if (made.size() != static_cast<std::size_t>(paths.size())) state.SkipWithError("not every image was imported");
            return seconds;
        };
        // The same reads and constructions with no panel. The size of made before each push
        // numbers the pieces 0 to 19, and the image is moved so that the call itself asks for no
        // pixel copy. As above, the clock is read before the pieces are released.
        const auto plain = [&] {
            PieceList made;
            const auto start = std::chrono::steady_clock::now();
            for (const QString& path : paths) {
                auto image = tarnel::image_reader::imread(path.toStdString());
                made.push_back(std::make_shared<Piece>(std::move(image), path.toStdString(),
                                                       static_cast<std::int64_t>(made.size()), cochlea));
            }
            return seconds_since(start);
        };
        // Alternating which goes first keeps the order out of the ratio.
        double panel_seconds = 0, plain_seconds = 0;
        if (panel_first) {
            panel_seconds = through_panel();
            plain_seconds = plain();
        } else {
            plain_seconds = plain();
            panel_seconds = through_panel();
        }
        // With six iterations each way goes first three times; an odd count would favour one of
        // them.
        panel_first = !panel_first;
        panel_total += panel_seconds;
        plain_total += plain_seconds;
        state.SetIterationTime(panel_seconds);
    }
    // 20 paths over 6 iterations make 120 images, so a panel total of 12 s would show as 100 ms
    // per image. A ratio of 1 means the panel adds nothing to the plain work.
    const double images = static_cast<double>(paths.size()) * static_cast<double>(state.iterations());
    state.counters["panel_ms_per_image"] = 1e3 * panel_total / images;
    state.counters["plain_ms_per_image"] = 1e3 * plain_total / images;
    state.counters["ratio"] = panel_total / plain_total;
}
BENCHMARK(BM_ImportThroughPanelAgainstPlainReads)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

// ADD answered with n paths into an empty panel; every path redraws the list.
void BM_AddPaths(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    const QStringList& paths = empty_files(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Building the panel and, further down, destroying it are kept off the clock, so each
        // iteration times one ADD on a panel without candidates.
        state.PauseTiming();
        auto panel = std::make_unique<AnsweredPanel>(std::make_shared<Cochlea>(0, nullptr));
        panel->paths = paths;
        state.ResumeTiming();
        panel->create_candidate();
        state.PauseTiming();
        panel.reset();
        state.ResumeTiming();
    }
}
// Doubling counts show how the cost grows. If each redraw touches every row so far, 50 paths draw
// 1 + 2 + … + 50 = 1,275 rows and 200 paths 20,100, nearly sixteen times as many for four times
// the paths.
BENCHMARK(BM_AddPaths)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// UPDATE with 20 pieces bound to their candidates.
void BM_UpdateBoundPieces(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    auto cochlea = std::make_shared<Cochlea>(0, nullptr);
    for (int i = 0; i < 20; ++i) {
        auto piece = std::make_shared<Piece>(tarnel::ImageArray(64, 64, 3, tarnel::DType::uint8),
                                             "/bench/piece_" + std::to_string(i) + ".tif", i, cochlea);
        piece->set_relative_order(i);
        cochlea->add_child(piece);
    }
    ImportImageWidget panel(cochlea);
    panel.set_state(cochlea);
    // Declared after the panel, so std::cout is restored before the panel is destroyed.
    Silence quiet;
    // The panel and its pieces are set up once, so every iteration repeats UPDATE on the same 20
    // pieces.
    for (auto _ : state) panel.update_pieces_from_candidates();
}
BENCHMARK(BM_UpdateBoundPieces)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
