// A batch of recordings stops when cancelled, keeping what it read.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QSemaphore>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <atomic>

#include "app/abr_workbench.h"
#include "app/background_pool.h"
#include "tests/evok/qmv_fixture.h"
#include "tests/support/test_application.h"
#include "utils/pool_hand_over.h"

namespace {

TEST(AbrBatch, StopsBeforeTheNextFileOnceCancelled) {
    const std::vector<std::string> files = {"a.txt", "b.txt", "c.txt"};
    struct Case {
        std::size_t cancelled_during;  // the reading that sets the flag; 3: none
        std::size_t read;
    };
    for (const Case k : {Case{0, 1}, Case{1, 2}, Case{2, 3}, Case{3, 3}}) {
        SCOPED_TRACE(k.cancelled_during);
        std::atomic<bool> cancelled{false};
        std::vector<std::size_t> told;
        std::size_t begun = 0;
        const auto outcomes = read_batch(
            files,
            [&](const std::string& path) {
                // The flag is set inside a reading, whose outcome is still kept: with
                // cancelled_during 1, files 0 and 1 are read and file 2 is not. With 3, begun++
                // yields only 0, 1 and 2, so the flag stays false and all three are read.
                if (begun++ == k.cancelled_during) cancelled = true;
                RecordingOutcome o;
                o.path = path;
                return o;
            },
            cancelled, [&](std::size_t count) { told.push_back(count); });
        ASSERT_EQ(outcomes.size(), k.read);
        EXPECT_EQ(begun, k.read);
        for (std::size_t i = 0; i < k.read; ++i) {
            EXPECT_EQ(outcomes[i].path, files[i]);
            EXPECT_EQ(told[i], i + 1);
        }
    }
    const std::atomic<bool> before{true};
    // With the flag set before the call not even the first file may be read, so this reader throws
    // if it is reached.
    EXPECT_TRUE(read_batch(files, [](const std::string&) -> RecordingOutcome { throw std::logic_error("read"); },
                           before, [](std::size_t) {})
                    .empty());
}

// The batch waits for the pool's one thread until the cancel is in, so it
// stops before its first file whatever the machine's speed.
TEST(AbrBatch, CancelStopsTheBatchAndTheNextOneReadsAll) {
    tarnel::testing::application<QApplication>();
    QTemporaryDir dir;
    QStatusBar status;
    QStringList paths;
    for (const char* name : {"ABR-1-a.txt", "ABR-2-a.txt"}) {
        qmv_fixture::write(dir.filePath(name), qmv_fixture::text(qmv_fixture::abr_recording(256, 1)));
        paths << dir.filePath(name);
    }
    ABRWorkbench w(&status, dir.filePath("store").toStdString());
    EXPECT_TRUE(w.cancelButton()->isHidden());
    bool finished = false;
    QObject::connect(&w, &ABRWorkbench::batchFinished, [&] { finished = true; });

    QThreadPool* pool = &tarnel::shell::background_pool();
    const int threads = pool->maxThreadCount();
    QSemaphore gate;
    pool->setMaxThreadCount(1);
    // This task takes the only thread and blocks on the empty semaphore, so the batch queued after
    // it cannot begin before gate.release().
    tarnel::start_in(*pool, [&gate] { gate.acquire(); });
    w.openRecordings(paths);
    EXPECT_TRUE(w.busy());
    EXPECT_FALSE(w.cancelButton()->isHidden());
    ASSERT_TRUE(w.cancelButton()->isEnabled());
    QTest::mouseClick(w.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(w.cancelButton()->isEnabled());
    gate.release();
    const bool done = tarnel::testing::process_events_until([&] { return finished; });
    // Restored ahead of the ASSERT, which returns from the test on failure and would leave the
    // pool at one thread.
    pool->setMaxThreadCount(threads);
    ASSERT_TRUE(done);
    EXPECT_FALSE(w.busy());
    EXPECT_TRUE(w.cancelButton()->isHidden());
    EXPECT_EQ(w.experimentList()->count(), 0);
    EXPECT_EQ(status.currentMessage(), "Opening cancelled: 0 of 2 recordings were read");

    // The connection is still in place but the flag is true from the first batch; without this
    // reset the next wait would end at once.
    finished = false;
    w.openRecordings(paths);
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return finished; }));
    EXPECT_EQ(w.experimentList()->count(), 2);
    EXPECT_EQ(status.currentMessage(), "");
}

}  // namespace
