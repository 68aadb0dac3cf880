#pragma once
// The one Qt application object of a test binary, created on first use and
// kept for the rest of the process (Qt allows one per process, and widgets of
// later tests need it).
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>

namespace tarnel::testing {

template <typename App>
App& application() {
    static int argc = 1;
    static char name[] = "tarnel-test";
    static char* argv[] = {name, nullptr};
    static App* app = new App(argc, argv);
    return *app;
}

// Runs the event loop of this thread, deferred deletions included, until
// `done` holds or a generous deadline passes (a guard against hanging, not a
// measure of speed). Returns whether `done` held.
template <typename Pred>
bool process_events_until(Pred done, int deadline_ms = 20000) {
    QDeadlineTimer deadline(deadline_ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace tarnel::testing
