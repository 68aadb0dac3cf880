#include <gtest/gtest.h>

#include <QRunnable>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <memory>

#include "tests/support/test_application.h"
#include "utils/pool_hand_over.h"

namespace {

using tarnel::testing::kWaitLimitMs;

// A task the pool cannot take is dropped (its captures freed, nothing run);
// one it takes runs on a thread of that pool.
TEST(PoolHandOver, ATaskRunsOnAThreadOfThePoolOrIsDroppedUnrun) {
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    QSemaphore hold, held;
    tarnel::start_in(pool, [&] {
        held.release();
        hold.acquire();
    });
    ASSERT_TRUE(held.tryAcquire(1, kWaitLimitMs));

    const auto capture = std::make_shared<int>(0);
    std::atomic<bool> ran{false};
    EXPECT_FALSE(tarnel::try_start_in(pool, [capture, &ran] { ran = true; }));
    EXPECT_EQ(capture.use_count(), 1);

    hold.release();
    ASSERT_TRUE(pool.waitForDone(kWaitLimitMs));
    std::atomic<bool> on_the_pool{false};
    EXPECT_TRUE(tarnel::try_start_in(pool, [&] { on_the_pool = pool.contains(QThread::currentThread()); }));
    ASSERT_TRUE(pool.waitForDone(kWaitLimitMs));
    EXPECT_TRUE(on_the_pool);
    EXPECT_FALSE(ran);
}

// A runnable of the caller's is run, and deleted after its run only where it
// deletes itself, as the pool does with it.
TEST(PoolHandOver, ARunnableIsDeletedAfterItsRunOnlyWhereItDeletesItself) {
    struct Ends {
        std::atomic<bool> ran{false}, deleted{false};
    };
    class Task : public QRunnable {
    public:
        explicit Task(Ends& ends) : ends_(ends) {}
        ~Task() override { ends_.deleted = true; }
        void run() override { ends_.ran = true; }

    private:
        Ends& ends_;
    };
    for (const bool auto_delete : {true, false}) {
        SCOPED_TRACE(auto_delete);
        Ends ends;
        auto* task = new Task(ends);
        task->setAutoDelete(auto_delete);
        QThreadPool pool;
        tarnel::start_in(pool, task);
        ASSERT_TRUE(pool.waitForDone(kWaitLimitMs));
        EXPECT_TRUE(ends.ran);
        EXPECT_EQ(ends.deleted.load(), auto_delete);
        if (!auto_delete) delete task;
    }
}

}  // namespace
