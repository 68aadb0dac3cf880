// A document saved and loaded while the system's loader maps a library (as
// the tensor library loads right after the first paint, while the shell
// opens or saves a document). No thread can be made in the process then, so
// Base64 bands, a piece's hash and histograms or its children made on
// threads of their own would wait for the load; they run on the threads the
// shell made beforehand.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QThreadPool>
#include <cstdint>
#include <thread>

#include "lib/pool_threads.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/load.h"
#include "state/piece.h"
#include "state/save.h"
#include "tests/support/held_load.h"
#include "tests/support/test_application.h"

namespace {

TEST(DocumentsDuringLoad, ALargeDocumentSavesAndLoadsWhileTheLoaderIsHeldAndIsExact) {
    tarnel::testing::application<QApplication>();
    // As the shell does before the load: the shared pool's threads made and kept.
    tarnel::make_pool_threads_now(*QThreadPool::globalInstance());
    // 17 MB of samples (Base64 in blocks and bands both ways) and 20,000
    // cells (made in bands): a piece made first, as the shell has made one
    // before it saves.
    constexpr std::int64_t kSide = 2401;
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(kSide * kSide * 3));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    auto cochlea = std::make_shared<Cochlea>(3, nullptr);
    auto piece = std::make_shared<Piece>(tarnel::ImageArray::from_values(kSide, kSide, 3, std::move(samples)),
                                         "/data/held.tif", 41, cochlea);
    std::vector<StateItem::Ptr> cells;
    for (std::int64_t c = 0; c < 20000; ++c) {
        const double x = static_cast<double>(c % 2000), y = static_cast<double>(c / 10);
        cells.push_back(std::make_shared<Cell>(c, piece, 0.5 + static_cast<double>(c % 50) / 100,
                                               tarnel::Coords<4>(std::vector<double>{x, y, x + 9, y + 11}), "OHC"));
    }
    piece->add_children(cells);
    cochlea->add_child(piece);
    QTemporaryDir dir;
    const QString path = dir.filePath("held.tarnel");

    tarnel::testing::HeldLoadGuard guard;
    std::thread loading([] { tarnel::testing::load_held_library(); });
    ASSERT_TRUE(tarnel::testing::held_load_reached(tarnel::testing::kWaitLimitMs));
    save_tarnel_file(path, *cochlea);
    const auto loaded = load_tarnel_file(path);
    const bool waited = guard.fired();
    guard.stand_down();
    tarnel::testing::release_held_load();
    loading.join();

    EXPECT_FALSE(waited) << "the save or the load waited for the loader";
    ASSERT_TRUE(loaded);
    const auto back = std::dynamic_pointer_cast<Piece>(loaded->cochlea->children.at(41));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->image, piece->image);
    EXPECT_EQ(back->sha256_hash_of_image, piece->sha256_hash_of_image);
    ASSERT_EQ(back->histogram.size(), 3u);
    for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(back->histogram[c].values, piece->histogram[c].values) << c;
        EXPECT_EQ(back->histogram[c].positions, piece->histogram[c].positions) << c;
    }
    EXPECT_EQ(back->_candidate_children.size(), piece->_candidate_children.size());
    EXPECT_EQ(back->children.size(), piece->children.size());
}

}  // namespace
