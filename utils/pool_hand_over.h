#pragma once
// Work handed to a thread of a QThreadPool. The pool hands a task to its
// thread under locks of its own, which ThreadSanitizer does not see (Qt is
// not built with it). Each hand-over here tells it so: the task, once built,
// is released to the thread that runs it, which acquires it before it reads
// anything of it, so everything the caller did before the hand-over counts
// as done before the task. Our code hands work to a pool only through these.
#include <QRunnable>
#include <QThreadPool>
#include <concepts>
#include <type_traits>
#include <utility>
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace tarnel {

// Tell ThreadSanitizer of a hand-over through Qt's own locks: what the
// handing thread did before handed_over(token) counts as done before what the
// taking thread does after taken_over(token).
#if defined(__SANITIZE_THREAD__)
inline void handed_over(const void* token) { __tsan_release(const_cast<void*>(token)); }
inline void taken_over(const void* token) { __tsan_acquire(const_cast<void*>(token)); }
#else
inline void handed_over(const void*) {}
inline void taken_over(const void*) {}
#endif

namespace detail {

// The task's own address is the token: the thread that runs it knows it
// without reading anything of the task.
template <class F>
class HandedOver final : public QRunnable {
public:
    explicit HandedOver(F f) : f_(std::move(f)) {}
    void run() override {
        taken_over(this);
        f_();
    }

private:
    F f_;
};

template <class F>
HandedOver<std::decay_t<F>>* handed_over_task(F&& f) {
    auto* task = new HandedOver<std::decay_t<F>>(std::forward<F>(f));
    handed_over(task);
    return task;
}

}  // namespace detail

// Runs f() on a thread of `pool`, as QThreadPool::start.
template <class F>
    requires std::invocable<std::decay_t<F>&>
void start_in(QThreadPool& pool, F&& f, int priority = 0) {
    pool.start(detail::handed_over_task(std::forward<F>(f)), priority);
}

// Runs f() on a thread of `pool` when one is idle or may be made, as
// QThreadPool::tryStart; otherwise drops f and returns false.
template <class F>
    requires std::invocable<std::decay_t<F>&>
bool try_start_in(QThreadPool& pool, F&& f) {
    auto* task = detail::handed_over_task(std::forward<F>(f));
    if (pool.tryStart(task)) return true;
    delete task;
    return false;
}

// Runs `task` on a thread of `pool`, deleted there after its run where it
// deletes itself (autoDelete, as QThreadPool::start does with it).
inline void start_in(QThreadPool& pool, QRunnable* task, int priority = 0) {
    start_in(
        pool,
        [task] {
            const bool del = task->autoDelete();
            task->run();
            if (del) delete task;
        },
        priority);
}

// A call handed to another thread through Qt's event loop
// (QMetaObject::invokeMethod(context, handed_call(f), Qt::QueuedConnection)):
// each copy is handed over once it is built, the call takes it over before
// it reads anything of its own and hands it back when done, for the thread
// that frees it.
template <class F>
class HandedCall {
public:
    explicit HandedCall(F f) : f_(std::move(f)) { handed_over(this); }
    HandedCall(const HandedCall& other) : f_(other.f_) { handed_over(this); }
    HandedCall(HandedCall&& other) noexcept(std::is_nothrow_move_constructible_v<F>) : f_(std::move(other.f_)) {
        handed_over(this);
    }
    HandedCall& operator=(const HandedCall&) = delete;
    HandedCall& operator=(HandedCall&&) = delete;
    ~HandedCall() { taken_over(this); }

    void operator()() {
        taken_over(this);
        f_();
        handed_over(this);
    }

private:
    F f_;
};

template <class F>
HandedCall<std::decay_t<F>> handed_call(F&& f) {
    return HandedCall<std::decay_t<F>>(std::forward<F>(f));
}

}  // namespace tarnel
