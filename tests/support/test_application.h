#pragma once
// The one Qt application object of a test binary, created on first use and
// kept for the rest of the process (Qt allows one per process, and widgets of
// later tests need it).
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <type_traits>

namespace tarnel::testing {

// Whatever kind a test asks for (QCoreApplication, QGuiApplication or
// QApplication), the object is a QApplication: the tests of several files
// share a binary, and Qt allows only one application object in it.
template <typename App>
App& application() {
    static_assert(std::is_base_of_v<App, QApplication>, "an application kind QApplication derives from");
    static int argc = 1;
    static char name[] = "tarnel-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The upper bound of a wait that ends as soon as what it waits for holds
// (process_events_until, QTest::qWaitForWindowExposed, a thread's wait for
// the GUI thread): a guard against hanging, never a measure of speed, so
// generous enough for a sanitizer build on a machine busy with other work.
inline constexpr int kWaitLimitMs = 60000;

// Runs an event loop of this thread until `done` holds or a generous deadline
// passes (a guard against hanging, not a measure of speed). Returns whether
// `done` held. A running loop delivers posted events in the order they were
// posted, deferred deletions included, as the application's own loop does.
template <typename Pred>
bool process_events_until(Pred done, int deadline_ms = kWaitLimitMs) {
    QDeadlineTimer deadline(deadline_ms);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired()) loop.quit();
    });
    poll.start(1);
    if (!done()) loop.exec();
    return done();
}

}  // namespace tarnel::testing
