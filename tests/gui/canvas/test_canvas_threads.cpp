// A canvas made after the shell made the shared pool's threads (as one made
// while the tensor library loads would be) draws its frames without making
// a thread, and the work of a frame split in parts still finds idle threads
// of the pool to take some: a new thread would wait for the system's loader.
#include <gtest/gtest.h>

#include <QDir>
#include <QThreadPool>

#include "lib/pool_threads.h"
#include "tests/gui/canvas/frame_fixtures.h"
#include "tests/support/row_parts_taken.h"
#include "utils/parallel_rows.h"

using namespace canvas_test;

namespace {

qsizetype threads_of_process() { return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); }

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
    EXPECT_TRUE(tarnel::testing::row_parts_taken_by_helpers()) << "no idle thread of the pool was left for a frame's parts";
    EXPECT_EQ(threads_of_process(), before);
}

}  // namespace
