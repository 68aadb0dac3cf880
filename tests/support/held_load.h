#pragma once
// The system's loader held in the middle of loading a library, for tests of
// what must never wait for a load. While glibc's loader relocates a library
// it holds the lock that a new thread's thread-local storage needs: no thread
// can be made in the process until it goes on, as while the tensor library
// loads. The library held chooses one of its functions at load time (an
// ifunc); the chooser runs during the relocation and waits here.

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tarnel::testing {

// Loads the held library on the calling thread: returns once the loader has
// been released (release_held_load) and has loaded it. Once a process.
void load_held_library();

// Whether the loader is held now, waiting up to `ms` for it to be.
bool held_load_reached(int ms);

// Lets the loader go on.
void release_held_load();

// Lets the held loader go after a minute, which a pass never comes near: what
// waits for the loader then ends, and the test can fail. Its own thread is
// made with it, so make it before the loader is held.
class HeldLoadGuard {
public:
    HeldLoadGuard();
    ~HeldLoadGuard();
    HeldLoadGuard(const HeldLoadGuard&) = delete;
    HeldLoadGuard& operator=(const HeldLoadGuard&) = delete;
    // From now on the guard lets nothing go.
    void stand_down();
    // Whether the minute ran out and the guard let the loader go.
    bool fired();

private:
    void watch();
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false, fired_ = false;
    std::thread thread_;
};

}  // namespace tarnel::testing
