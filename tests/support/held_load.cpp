#include "tests/support/held_load.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool released = false;
};

Gate& gate() {
    static Gate g;
    return g;
}

// Called by the held library's chooser, inside the loader.
void wait_at_gate() {
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    g.reached = true;
    g.changed.notify_all();
    g.changed.wait(lock, [&] { return g.released; });
}

}  // namespace

// Read by the held library through its global offset table, which the loader
// fills before it runs any chooser (no call through its own PLT, which may
// not be bound yet).
extern "C" {
[[gnu::visibility("default")]] void (*tarnel_held_load_gate)() = wait_at_gate;
}

namespace tarnel::testing {

void load_held_library() {
    if (!::dlopen(TARNEL_HELD_LOAD_OBJECT, RTLD_NOW | RTLD_LOCAL)) {
        const char* why = ::dlerror();
        throw std::runtime_error(std::string("the held library did not load: ") + (why ? why : "no reason"));
    }
}

bool held_load_reached(int ms) {
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    return g.changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return g.reached; });
}

void release_held_load() {
    Gate& g = gate();
    const std::lock_guard lock(g.mutex);
    g.released = true;
    g.changed.notify_all();
}

HeldLoadGuard::HeldLoadGuard() : thread_([this] { watch(); }) {}

HeldLoadGuard::~HeldLoadGuard() {
    stand_down();
    thread_.join();
}

void HeldLoadGuard::stand_down() {
    const std::lock_guard lock(mutex_);
    done_ = true;
    changed_.notify_all();
}

bool HeldLoadGuard::fired() {
    const std::lock_guard lock(mutex_);
    return fired_;
}

void HeldLoadGuard::watch() {
    std::unique_lock lock(mutex_);
    if (changed_.wait_for(lock, std::chrono::minutes(1), [&] { return done_; })) return;
    fired_ = true;
    release_held_load();
}

}  // namespace tarnel::testing
