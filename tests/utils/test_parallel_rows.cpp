#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lib/pool_threads.h"
#include "utils/parallel_rows.h"
#include "utils/pool_hand_over.h"

namespace {

struct Part {
    std::int64_t from, to;
    bool operator<(const Part& o) const { return from < o.from; }
};

// The parts a call makes, in row order.
std::vector<Part> parts_of(std::int64_t row0, std::int64_t row1, std::int64_t samples_per_row) {
    std::mutex m;
    std::vector<Part> parts;
    tarnel::for_row_parts(row0, row1, samples_per_row, [&](std::int64_t from, std::int64_t to) {
        std::lock_guard lock(m);
        parts.push_back({from, to});
    });
    std::sort(parts.begin(), parts.end());
    return parts;
}

TEST(RowParts, CoverTheRowsOnceInAsManyPartsAsForcedOrAsTheWorkPays) {
    struct Case {
        const char* name;
        int forced;  // 0: by the work
        std::int64_t row0, row1, samples_per_row;
        std::size_t parts;
    };
    const Case cases[] = {
        {"too little work: one part", 0, 0, 100, 1000, 1},
        {"no rows: no call", 0, 5, 5, 1 << 20, 0},
        {"forced on a small block", 3, 10, 20, 4, 3},
        {"forced past the rows: a row a part", 8, 0, 5, 4, 5},
        {"forced, rows that do not divide evenly", 4, 0, 10, 4, 4},
        {"forced, rows that fill fewer parts: no empty one", 4, 0, 9, 4, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const tarnel::ForceRowParts force(k.forced);
        const std::vector<Part> parts = parts_of(k.row0, k.row1, k.samples_per_row);
        ASSERT_EQ(parts.size(), k.parts);
        std::int64_t next = k.row0;
        for (const Part& p : parts) {
            EXPECT_EQ(p.from, next);
            EXPECT_LT(p.from, p.to);
            next = p.to;
        }
        EXPECT_EQ(next, parts.empty() ? k.row0 : k.row1);
    }
}

// A failure on a thread is thrown on the calling thread once every part has
// ended (the others still run to their end), the first part's failure first.
TEST(RowParts, AFailingPartFailsTheCallAfterEveryPartHasEnded) {
    const tarnel::ForceRowParts force(4);
    for (const std::vector<std::int64_t>& failing : std::vector<std::vector<std::int64_t>>{{0}, {6}, {3, 9}}) {
        SCOPED_TRACE(failing.front());
        std::atomic<int> ended{0};
        std::string told;
        try {
            tarnel::for_row_parts(0, 12, 4, [&](std::int64_t from, std::int64_t to) {
                for (const std::int64_t row : failing)
                    if (row >= from && row < to) throw std::runtime_error("rows from " + std::to_string(from));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ++ended;
            });
        } catch (const std::runtime_error& e) {
            told = e.what();
        }
        EXPECT_EQ(told, "rows from " + std::to_string(failing.front() / 3 * 3));
        EXPECT_EQ(ended.load(), 4 - static_cast<int>(failing.size()));
    }
}

// The threads of the process now.
std::size_t threads_now() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Once the pool's threads are made (as the shell makes them before the
// tensor library loads, while a new thread would wait for the loader), a
// split call makes none: its parts run on the calling thread and on the
// pool's idle threads, while the pool is busy too, all on the calling
// thread then.
TEST(RowParts, PartsRunOnThePoolsThreadsAndMakeNone) {
    QThreadPool* pool = QThreadPool::globalInstance();
    tarnel::make_pool_threads_now(*pool);
    const std::size_t before = threads_now();
    const tarnel::ForceRowParts force(4);
    for (const bool pool_busy : {false, true}) {
        SCOPED_TRACE(pool_busy);
        // Every idle thread of the pool held by background work till the call is done.
        struct Held {
            std::atomic<bool> go{false};
            std::atomic<int> running{0};
        };
        const auto held = std::make_shared<Held>();
        if (pool_busy)
            while (tarnel::try_start_in(*pool, [held] {
                held->go.wait(false);
                --held->running;
                held->running.notify_all();
            }))
                ++held->running;
        struct Ran {
            bool here, on_the_pool;
            std::size_t threads;
        };
        std::mutex m;
        std::vector<Ran> ran;
        QThread* const here = QThread::currentThread();
        tarnel::for_row_parts(0, 64, 4, [&](std::int64_t, std::int64_t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the helpers have time to take parts
            const Ran part{QThread::currentThread() == here, pool->contains(QThread::currentThread()), threads_now()};
            std::lock_guard lock(m);
            ran.push_back(part);
        });
        held->go = true;
        held->go.notify_all();
        for (int r; (r = held->running.load()) != 0;) held->running.wait(r);
        EXPECT_EQ(ran.size(), 4u);
        for (const Ran& part : ran) {
            EXPECT_TRUE(part.here || part.on_the_pool);
            EXPECT_EQ(part.threads, before);
            EXPECT_TRUE(part.here || !pool_busy);
        }
    }
    EXPECT_EQ(threads_now(), before);
}

}  // namespace
