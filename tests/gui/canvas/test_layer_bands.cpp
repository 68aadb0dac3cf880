// The bands a kept layer is drawn in: where they meet, the threads that draw
// them, and the solid blend that fills box edges straight into a band's pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <pthread.h>
#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "gui/canvas/canvas_paint_support.h"
#include "gui/canvas/layer_bands.h"
#include "tests/gui/canvas/canvas_fixtures.h"

namespace {

using tarnel::paint::band_edges;

TEST(LayerBands, BandsMeetWhereTheyHoldAlikeManyMarksAndEachKeepsARow) {
    const auto many_at = [](std::initializer_list<std::pair<double, int>> groups) {
        std::vector<double> at;
        for (const auto& [row, count] : groups) at.insert(at.end(), static_cast<std::size_t>(count), row);
        return at;
    };
    struct Case {
        const char* name;
        int rows, n;
        std::vector<double> at;
        std::vector<int> edges;
    };
    const Case cases[] = {
        {"no marks: even", 100, 4, {}, {0, 25, 50, 75, 100}},
        {"too few marks to tell: even", 100, 2, many_at({{90.0, 31}}), {0, 50, 100}},
        {"marks at the bottom draw the edge down", 100, 2, many_at({{10.0, 20}, {80.0, 20}, {90.0, 20}}), {0, 80, 100}},
        {"marks outside the rows count for nothing", 100, 2, many_at({{-5.0, 50}, {150.0, 50}}), {0, 50, 100}},
        {"all marks on one row: each band a row at least", 10, 3, many_at({{0.0, 60}}), {0, 1, 2, 10}},
        {"more bands than rows", 3, 8, {}, {0, 1, 2, 3}},
        {"one band", 50, 1, many_at({{7.0, 40}}), {0, 50}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(band_edges(k.rows, k.n, k.at), k.edges);
    }
}

// Every band on a thread of its own, always the same one: the workers' on
// threads of the global pool (where the engine blends spans without splitting
// them), the last on the caller's.
TEST(LayerBands, EachBandRunsOnceOnItsOwnThreadEveryTime) {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int pool_threads = pool->maxThreadCount();
    const std::thread::id caller = std::this_thread::get_id();
    {
        tarnel::paint::BandWorkers workers(3);
        ASSERT_EQ(workers.bands(), 4) << "three workers' and the caller's";
        EXPECT_EQ(pool->maxThreadCount(), pool_threads + 4) << "the pool keeps its other threads";
        std::vector<std::thread::id> first(4);
        for (int round = 0; round < 20; ++round) {
            const int n = 1 + round % 4;
            std::mutex m;
            std::vector<int> calls(4, 0);
            std::vector<std::thread::id> on(4);
            std::vector<bool> pooled(4, false);
            workers.run(n, [&](int k) {
                std::lock_guard lock(m);
                ++calls[k];
                on[k] = std::this_thread::get_id();
                pooled[k] = pool->contains(QThread::currentThread());
            });
            for (int k = 0; k < 4; ++k) {
                SCOPED_TRACE(testing::Message() << "round " << round << ", band " << k);
                EXPECT_EQ(calls[k], k < n ? 1 : 0);
                if (k >= n) continue;
                if (k == 3) {
                    EXPECT_EQ(on[k], caller) << "the last band is drawn by the caller";
                    continue;
                }
                EXPECT_NE(on[k], caller);
                EXPECT_TRUE(pooled[k]);
                if (first[k] == std::thread::id()) first[k] = on[k];
                EXPECT_EQ(on[k], first[k]) << "a band keeps its thread";
            }
        }
        EXPECT_EQ(std::set<std::thread::id>(first.begin(), first.begin() + 3).size(), 3u);
    }
    EXPECT_EQ(pool->maxThreadCount(), pool_threads);
}

// Workers made and let go again and again, two sets at once (two canvases),
// every time all stop and give the pool back its threads.
TEST(LayerBands, WorkersLetGoStopEveryTime) {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int pool_threads = pool->maxThreadCount();
    for (int round = 0; round < 40; ++round) {
        std::atomic<int> drawn{0};
        {
            tarnel::paint::BandWorkers first(7), second(7);
            first.run(7, [&](int) { ++drawn; });
            second.run(7, [&](int) { ++drawn; });
        }
        ASSERT_EQ(drawn.load(), 14);
    }
    EXPECT_EQ(pool->maxThreadCount(), pool_threads);
}

// A worker with nothing to draw sleeps: between rounds it spends no processor time.
TEST(LayerBands, IdleWorkersSpendNoProcessorTime) {
    tarnel::paint::BandWorkers workers(3);
    std::vector<clockid_t> clocks(3);
    const auto clock_ms = [](clockid_t clock) {
        timespec t{};
        clock_gettime(clock, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        workers.run(3, [&](int k) { pthread_getcpuclockid(pthread_self(), &clocks[static_cast<std::size_t>(k)]); });
        std::vector<double> before;
        for (const clockid_t clock : clocks) before.push_back(clock_ms(clock));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        for (std::size_t k = 0; k < clocks.size(); ++k) EXPECT_LT(clock_ms(clocks[k]) - before[k], 1.0) << "band " << k;
    }
}

// The drawing beside the bands runs on a pool thread that draws no band,
// while the bands draw, and tells of its failure when waited for.
TEST(LayerBands, ADrawingBesideRunsOnAThreadOfItsOwnAndTellsItsFailure) {
    QThreadPool* pool = QThreadPool::globalInstance();
    tarnel::paint::BandWorkers workers(2);
    std::mutex m;
    std::set<std::thread::id> band_threads;
    std::thread::id beside_thread;
    bool pooled = false;
    {
        tarnel::paint::DrawingBeside beside(workers, [&] {
            std::lock_guard lock(m);
            beside_thread = std::this_thread::get_id();
            pooled = pool->contains(QThread::currentThread());
        });
        workers.run(2, [&](int) {
            std::lock_guard lock(m);
            band_threads.insert(std::this_thread::get_id());
        });
        beside.wait();
    }
    EXPECT_TRUE(pooled);
    EXPECT_NE(beside_thread, std::this_thread::get_id());
    EXPECT_EQ(band_threads.size(), 2u);
    EXPECT_EQ(band_threads.count(beside_thread), 0u);

    tarnel::paint::DrawingBeside failing(workers, [] { throw std::runtime_error("beside"); });
    EXPECT_THROW(failing.wait(), std::runtime_error);
    EXPECT_NO_THROW(failing.wait()) << "told once";
}

TEST(LayerBands, AFailingBandFailsTheRunAfterEveryBandIsDone) {
    tarnel::paint::BandWorkers workers(4);
    for (const int failing : {0, 2}) {
        std::atomic<int> done{0};
        EXPECT_THROW(workers.run(4,
                                 [&](int k) {
                                     if (k == failing) throw std::runtime_error("band");
                                     std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                     ++done;
                                 }),
                     std::runtime_error);
        EXPECT_EQ(done.load(), 3);
    }
    // The workers serve on after a failure.
    std::atomic<int> after{0};
    workers.run(4, [&](int) { ++after; });
    EXPECT_EQ(after.load(), 4);
}

// Colours of every alpha over translucent and opaque pixels, on both 32-bit
// formats, in rectangles wide and narrow (a pixel to a vector's width and
// more): the blend leaves what the engine's fill of the same rectangle leaves.
TEST(LayerBands, ASolidBlendLeavesTheEnginesPixels) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const auto format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        QImage background(64, 48, format);
        for (int y = 0; y < background.height(); ++y)
            for (int x = 0; x < background.width(); ++x) {
                const int a = format == QImage::Format_RGB32 ? 255 : byte(random);
                background.setPixel(x, y, qPremultiply(qRgba(byte(random), byte(random), byte(random), a)));
            }
        for (const int alpha : {0, 1, 50, 100, 127, 128, 200, 254, 255}) {
            SCOPED_TRACE(testing::Message() << "format " << format << ", alpha " << alpha);
            const QColor colour(byte(random), byte(random), byte(random), alpha);
            // Every width up to past a vector's, at places odd and even, and one wide.
            std::vector<QRect> areas{QRect(3, 5, 50, 30)};
            for (int w = 1; w <= 10; ++w) areas.emplace_back(w * 5 % 54, w % 3, w, 48 - w * 4);
            for (const QRect& area : areas) {
                QImage engine = background.copy(), ours = background.copy();
                QPainter p(&engine);
                p.fillRect(area, colour);
                p.end();
                tarnel::paint::blend_solid(ours, area, colour);
                EXPECT_EQ(ours, engine) << area.x() << ", " << area.y() << ", " << area.width() << " × "
                                        << area.height();
            }
        }
    }
}

}  // namespace
