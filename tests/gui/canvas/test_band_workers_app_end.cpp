// The canvas's drawing threads when they outlive the application object.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "gui/canvas/engine_reproduced.h"
#include "gui/canvas/layer_bands.h"

namespace {

// Ends the process as failed unless disarmed within `limit`: a wait that
// never returns fails the test instead of hanging it.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!disarmed_.wait_for(lock, limit, [&] { return done_; })) {
                  std::fputs("the application object's end waited for the drawing threads\n", stderr);
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        disarmed_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable disarmed_;
    bool done_ = false;
    std::thread thread_;
};

TEST(BandWorkersAtApplicationEnd, LetTheApplicationEndAndDrawOnTheCallingThreadAfter) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    auto workers = std::make_unique<tarnel::paint::BandWorkers>(3);
    std::atomic<int> drawn{0};
    workers->run(3, [&](int) { ++drawn; });
    ASSERT_EQ(drawn.load(), 3);
    std::optional<tarnel::paint::DrawingBeside> beside(std::in_place, *workers, [&] { ++drawn; });
    beside->wait();
    beside.reset();
    {
        const Watchdog watchdog(std::chrono::seconds(120));
        app.reset();
    }
    // Drawn on the calling thread from then on, each band once.
    std::vector<std::thread::id> on(3);
    workers->run(3, [&](int k) { on[static_cast<std::size_t>(k)] = std::this_thread::get_id(); });
    for (const auto& id : on) EXPECT_EQ(id, std::this_thread::get_id());
    tarnel::paint::DrawingBeside after(*workers, [&] { ++drawn; });
    after.wait();
    EXPECT_EQ(drawn.load(), 5);
}

// The probes of the canvas's drawing paths run on a thread of the pool from
// the first canvas on. An application object that goes while one paints
// waits for it (one painting on would meet the library's fonts, screens
// and shared pens torn down), and every probe is settled after: one not
// begun is left to the engine.
TEST(EngineProbesAtApplicationEnd, TheApplicationEndsAfterTheProbeUnderWay) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    tarnel::paint::start_probing_engine();
    {
        const Watchdog watchdog(std::chrono::seconds(120));
        app.reset();
    }
    const Watchdog watchdog(std::chrono::seconds(120));
    tarnel::paint::probe_engine();
}

}  // namespace
