// The shell's background work never holds a thread of Qt's global pool,
// whose threads a frame's rows and the raster engine's fills wait for: with
// more documents being read than the machine has cores, a frame's parts
// still run on threads of that pool beside the GUI thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "app/background_open.h"
#include "app/background_pool.h"
#include "tests/support/test_application.h"
#include "utils/parallel_rows.h"

namespace {

TEST(BackgroundPool, OpeningsLeaveTheFramesPoolFree) {
    tarnel::testing::application<QApplication>();
    QThreadPool* frames = QThreadPool::globalInstance();
    frames->waitForDone();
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
    EXPECT_EQ(frames->activeThreadCount(), 0);

    // A frame's rows split in parts: a thread of the global pool takes some.
    // The first part waits for a second thread to take one, which only a
    // busy pool would keep from coming.
    tarnel::ForceRowParts split(8);
    std::mutex mutex;
    std::condition_variable joined;
    std::set<QThread*> threads;
    tarnel::for_row_parts(0, 8, 1, [&](std::int64_t from, std::int64_t) {
        std::unique_lock lock(mutex);
        threads.insert(QThread::currentThread());
        joined.notify_all();
        if (from == 0)
            joined.wait_for(lock, std::chrono::milliseconds(tarnel::testing::kWaitLimitMs),
                            [&] { return threads.size() > 1; });
    });
    EXPECT_GT(threads.size(), 1u) << "the frame's parts all ran on the calling thread";

    release.release(reads);
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return adopted == reads; }));
}

}  // namespace
