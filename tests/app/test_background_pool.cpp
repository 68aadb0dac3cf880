// The shell's background work never holds a thread of Qt's global pool,
// whose threads a frame's rows and the raster engine's fills wait for: with
// more documents being read than the machine has cores, a frame's parts
// still run on threads of that pool beside the GUI thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <atomic>

#include "app/background_open.h"
#include "app/background_pool.h"
#include "tests/support/row_parts_taken.h"
#include "tests/support/test_application.h"

namespace {

TEST(BackgroundPool, OpeningsLeaveTheFramesPoolFree) {
    tarnel::testing::application<QApplication>();
    QThreadPool* frames = QThreadPool::globalInstance();
    const int busy = frames->activeThreadCount();
    const int reads = frames->maxThreadCount() + 1;
    QSemaphore reading, release;
    std::atomic<int> adopted = 0;
    QObject context;
    for (int k = 0; k < reads; ++k)
        tarnel::shell::open_in_background(
            &context,
            [&] {
                reading.release();
                release.acquire();
            },
            [&] { ++adopted; }, [](const WorkerError&) {});
    // As many reads as the background pool runs at once are under way.
    const int at_once = std::min(reads, tarnel::shell::background_pool().maxThreadCount());
    ASSERT_TRUE(reading.tryAcquire(at_once, tarnel::testing::kWaitLimitMs));
    EXPECT_EQ(frames->activeThreadCount(), busy);

    EXPECT_TRUE(tarnel::testing::row_parts_taken_by_helpers()) << "the frame's parts all ran on the calling thread";

    release.release(reads);
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return adopted == reads; }));
}

}  // namespace
