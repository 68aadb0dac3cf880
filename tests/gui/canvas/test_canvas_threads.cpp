// A canvas made after the shell made the shared pool's threads (as one made
// while the tensor library loads would be) draws its frames without making
// a thread, and the work of a frame split in parts still finds idle threads
// of the pool to take some: a new thread would wait for the system's loader.
#include <gtest/gtest.h>

#include <QDir>
#include <QThread>
#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "lib/pool_threads.h"
#include "tests/gui/canvas/frame_fixtures.h"
#include "utils/parallel_rows.h"

using namespace canvas_test;

namespace {

qsizetype threads_of_process() { return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); }

// Whether a split of eight parts ran some on a thread other than the caller's.
bool parts_taken_by_helpers() {
    tarnel::ForceRowParts split(8);
    std::mutex mutex;
    std::condition_variable joined;
    std::set<QThread*> threads;
    tarnel::for_row_parts(0, 8, 1, [&](std::int64_t from, std::int64_t) {
        std::unique_lock lock(mutex);
        threads.insert(QThread::currentThread());
        joined.notify_all();
        // The first part waits for a helper, which only a pool without an
        // idle thread to give keeps from coming.
        if (from == 0)
            joined.wait_for(lock, std::chrono::milliseconds(tarnel::testing::kWaitLimitMs),
                            [&] { return threads.size() > 1; });
    });
    return threads.size() > 1;
}

TEST(CanvasThreads, ACanvasMadeAfterThePoolsThreadsDrawsWithoutMakingOne) {
    tarnel::testing::application<QApplication>();
    tarnel::make_pool_threads_now(*QThreadPool::globalInstance());
    ShownCanvas shown(dense_scene(), QSize(431, 317), true);
    Mouse mouse(*shown.canvas);
    const qsizetype before = threads_of_process();

    tarnel::ForceRowParts split(4);  // the image layer's rows in parts at any size
    const Qt::MouseButton pan = shown.canvas->move_mode ? Qt::LeftButton : Qt::RightButton;
    mouse.press(QPointF(100, 100), pan);
    for (int k = 1; k <= 6; ++k) {
        mouse.move(QPointF(100 + 13 * k, 100 + 7 * k));
        shown.canvas->repaint();
    }
    mouse.release(QPointF(178, 142), pan);
    for (const int delta : {120, 120, -120}) {
        mouse.wheel(delta);
        shown.canvas->repaint();
    }
    EXPECT_EQ(threads_of_process(), before) << "a frame made a thread";
    EXPECT_TRUE(parts_taken_by_helpers()) << "no idle thread of the pool was left for a frame's parts";
    EXPECT_EQ(threads_of_process(), before);
}

}  // namespace
