// The background worker on a thread pool: signal order, failures, and the
// release of its signals object.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

#include "lib/task_runner.h"
#include "tests/support/test_application.h"
#include "utils/errors.h"
#include "utils/pool_hand_over.h"

namespace {

// What the receivers on the GUI thread saw, in arrival order.
struct Record {
    // Signal names are appended as their receivers run, and "released" by the destroyed receiver,
    // so one list shows the order of the deliveries and of the object's end.
    QStringList events;
    QVariant begin;
    QVariant result;
    WorkerError failure;
    // Set by a receiver that finds itself on another thread and not reset afterwards, so one wrong
    // delivery is enough to fail the check in finish.
    bool off_gui_thread = false;
    // A QPointer turns null when its object is destroyed, so the record can follow the object
    // without owning it.
    QPointer<WorkerSignals> signals_object;
    bool destroyed_on_gui_thread = false;

    // Both halves are needed: finished can be delivered while the signals object still exists, and
    // a test that stopped there would miss "released".
    bool done() const { return events.contains("finished") && signals_object.isNull(); }
};

// Connects receivers that live on the GUI thread, as the shell does.
void watch(Worker& worker, Record& record, QObject& receiver) {
    // The pointer is read before the worker starts; after start_in the tests go through the record
    // and no longer touch the worker.
    WorkerSignals* s = worker.signals_;
    record.signals_object = s;
    auto on_gui = [&record] {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) record.off_gui_thread = true;
    };
    // The receiver is the connection's context object. It lives on the GUI thread, so an emit from
    // a pool thread is queued and the lambda runs when the GUI thread processes its events. The
    // record is held by reference and must outlive the deliveries.
    QObject::connect(s, &WorkerSignals::begin, &receiver, [&record, on_gui](const QVariant& v) {
        on_gui();
        record.events << "begin";
        record.begin = v;
    });
    QObject::connect(s, &WorkerSignals::result, &receiver, [&record, on_gui](const QVariant& v) {
        on_gui();
        record.events << "result";
        record.result = v;
    });
    QObject::connect(s, &WorkerSignals::error, &receiver, [&record, on_gui](const WorkerError& e) {
        on_gui();
        record.events << "error";
        record.failure = e;
    });
    QObject::connect(s, &WorkerSignals::finished, &receiver, [&record, on_gui] {
        on_gui();
        record.events << "finished";
    });
    // The direct connection makes this run on whichever thread destroys the object, which is what
    // destroyed_on_gui_thread has to find out. A queued connection would run on the GUI thread in
    // either case and prove nothing.
    QObject::connect(s, &QObject::destroyed, &receiver, [&record] {
        record.events << "released";
        record.destroyed_on_gui_thread = QThread::currentThread() == QCoreApplication::instance()->thread();
    }, Qt::DirectConnection);
}

// A test with no receivers of its own calls run. One that needs more calls watch, adds its
// connections and then calls finish, so that everything is connected before the worker starts and
// no early signal is missed.
class BackgroundWorker : public ::testing::Test {
protected:
    // The application object has to exist first: the receivers compare their thread with its
    // thread, and queued deliveries need it.
    static void SetUpTestSuite() { tarnel::testing::application<QCoreApplication>(); }

    // Starts the worker on the pool and lets the GUI thread take the deliveries.
    Record run(Worker* worker) {
        Record record;
        watch(*worker, record, receiver);
        finish(worker, record);
        return record;
    }

    // The thread checks come last, when the deliveries and the run are both over, so each test
    // that uses finish also checks where its receivers ran.
    void finish(Worker* worker, Record& record) {
        tarnel::start_in(pool, worker);
        // The GUI thread has to process events here. Blocking in waitForDone straight away would
        // leave the queued signals undelivered, and done() would stay false.
        EXPECT_TRUE(tarnel::testing::process_events_until([&] { return record.done(); }));
        // The signals can all have arrived while the pool thread is still leaving the run. Waiting
        // for it means that test locals captured by the task are no longer in use when the test
        // reads them.
        pool.waitForDone();
        EXPECT_FALSE(record.off_gui_thread);
        EXPECT_TRUE(record.destroyed_on_gui_thread);
    }

    QThreadPool pool;
    QObject receiver;
};

TEST_F(BackgroundWorker, SuccessDeliversBeginResultFinishedThenReleasesItsSignals) {
    bool task_off_gui_thread = false;
    const QVariantMap payload{{"piece", 3}};
    auto* worker = new Worker(
        [&](const QVariantMap& kwargs) {
            // Written on the pool thread through a reference and read by the test only after
            // finish has waited for the pool.
            task_off_gui_thread = QThread::currentThread() != QCoreApplication::instance()->thread();
            return QVariant(kwargs.value("a").toInt() + kwargs.value("b").toInt());
        },
        payload, {{"a", 2}, {"b", 3}});
    // The spies count the emissions apart from the record, so a second result or a stray error
    // would show.
    QSignalSpy results(worker->signals_, &WorkerSignals::result);
    QSignalSpy errors(worker->signals_, &WorkerSignals::error);
    const Record record = run(worker);
    EXPECT_EQ(record.events, (QStringList{"begin", "result", "finished", "released"}));
    EXPECT_EQ(record.begin, QVariant(payload));
    EXPECT_EQ(record.result, QVariant(5));
    EXPECT_TRUE(task_off_gui_thread);
    EXPECT_EQ(results.size(), 1);
    EXPECT_EQ(errors.size(), 0);
}

TEST_F(BackgroundWorker, TaskWithoutArgumentsOrValueGivesEmptyVariants) {
    // Starts out filled, so that an empty map at the end proves the task ran and was handed no
    // arguments.
    QVariantMap seen{{"sentinel", 1}};
    auto* worker = new Worker([&](const QVariantMap& kwargs) {
        seen = kwargs;
        return QVariant();
    });
    const Record record = run(worker);
    EXPECT_EQ(record.events, (QStringList{"begin", "result", "finished", "released"}));
    // Without a payload, begin still arrives but carries an invalid variant. The same holds for
    // result when the task returns an empty one.
    EXPECT_FALSE(record.begin.isValid());
    EXPECT_FALSE(record.result.isValid());
    EXPECT_TRUE(seen.isEmpty());
}

TEST_F(BackgroundWorker, FailuresOfAnyKindDeliverBeginErrorFinished) {
    struct Case {
        const char* name;
        WorkerTask task;
        QString kind;
        QString message;
    };
    // A library error reports its own kind, while a standard exception is reported as "Exception".
    // A thrown int has no message, so its type name stands alone, and an empty task fails at the
    // call itself.
    const Case cases[] = {
        {"error kind", [](const QVariantMap&) -> QVariant { throw tarnel::ValueError("bad level"); }, "ValueError",
         "bad level"},
        {"standard exception", [](const QVariantMap&) -> QVariant { throw std::out_of_range("index 7"); }, "Exception",
         "index 7"},
        {"not an exception class", [](const QVariantMap&) -> QVariant { throw 42; }, "int", ""},
        {"no task", WorkerTask(), "Exception", "bad_function_call"},
    };
    for (const Case& c : cases) {
        auto* worker = new Worker(c.task, QVariant("payload"));
        QSignalSpy results(worker->signals_, &WorkerSignals::result);
        ::testing::internal::CaptureStderr();
        // The whole run lies between the capture calls because the report is printed during it;
        // finish waits for the pool, so the text is complete when it is fetched.
        const Record record = run(worker);
        const std::string printed = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(record.events, (QStringList{"begin", "error", "finished", "released"})) << c.name;
        EXPECT_EQ(record.begin, QVariant("payload")) << c.name;
        EXPECT_EQ(results.size(), 0) << c.name;
        EXPECT_EQ(record.failure.kind(), c.kind) << c.name;
        EXPECT_EQ(record.failure.message(), c.message) << c.name;
        // The report ends in "ValueError: bad level" for the first case, but in plain "int" where
        // there is no message, without a colon.
        const QString tail = c.message.isEmpty() ? c.kind : c.kind + ": " + c.message;
        EXPECT_TRUE(record.failure.report().endsWith(tail)) << record.failure.report().toStdString();
        // Printed once, the same text as the report.
        EXPECT_EQ(printed, record.failure.report().toStdString() + "\n") << c.name;
    }
}

TEST_F(BackgroundWorker, FailingBeginReceiverSkipsTheTask) {
    bool task_ran = false;
    auto* worker = new Worker([&](const QVariantMap&) {
        task_ran = true;
        return QVariant(1);
    });
    Record record;
    watch(*worker, record, receiver);
    // Direct and with the signals object as context, so the exception is thrown inside the
    // worker's own emit of begin. It is connected after watch's receivers, whose queued begin is
    // already posted by then; that is why "begin" still heads the events.
    QObject::connect(worker->signals_, &WorkerSignals::begin, worker->signals_,
                     [](const QVariant&) { throw tarnel::RuntimeError("receiver broke"); }, Qt::DirectConnection);
    ::testing::internal::CaptureStderr();
    finish(worker, record);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(task_ran);
    EXPECT_EQ(record.events, (QStringList{"begin", "error", "finished", "released"}));
    EXPECT_EQ(record.failure.kind(), "RuntimeError");
}

// The receivers on the GUI thread read the failure while the run has not yet
// ended: the run holds in a receiver of finished on its own thread until the
// GUI thread has read it, so nothing the run does after the emit can stand
// for the failure's hand-over (the thread sanitizer's run checks that).
TEST_F(BackgroundWorker, FailureIsReadWholeWhileTheRunGoesOn) {
    auto* worker = new Worker([](const QVariantMap&) -> QVariant { throw tarnel::KeyError("no level 90"); });
    Record record;
    watch(*worker, record, receiver);
    std::promise<void> read;
    // Connected after watch's error receiver, so the record holds the failure before the promise
    // is set. If the kind or the report is wrong, the promise stays unset and the wait below times
    // out.
    QObject::connect(worker->signals_, &WorkerSignals::error, &receiver, [&read](const WorkerError& e) {
        if (e.kind() == "KeyError" && e.report().endsWith(e.message())) read.set_value();
    });
    std::future<void> read_on_gui_thread = read.get_future();
    // A future taken from a promise does not report deferred, so this value would remain only if
    // the finished receiver had not run.
    std::future_status held = std::future_status::deferred;
    QObject::connect(
        worker->signals_, &WorkerSignals::finished, worker->signals_,
        [&] { held = read_on_gui_thread.wait_for(std::chrono::milliseconds(tarnel::testing::kWaitLimitMs)); },
        Qt::DirectConnection);
    ::testing::internal::CaptureStderr();
    finish(worker, record);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(held, std::future_status::ready);
    EXPECT_EQ(record.events, (QStringList{"begin", "error", "finished", "released"}));
    EXPECT_EQ(record.failure.message(), "no level 90");
}

TEST_F(BackgroundWorker, FailingResultReceiverStillEndsWithFinished) {
    auto* worker = new Worker([](const QVariantMap&) { return QVariant(7); });
    Record record;
    watch(*worker, record, receiver);
    // The task has already succeeded when this receiver throws, so no error signal follows: the
    // failure is printed to stdout instead. An int carries no text, hence "unknown exception" in
    // the line expected below.
    QObject::connect(worker->signals_, &WorkerSignals::result, worker->signals_,
                     [](const QVariant&) { throw 13; }, Qt::DirectConnection);
    ::testing::internal::CaptureStdout();
    finish(worker, record);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Worker result: unknown exception\n");
    EXPECT_EQ(record.events, (QStringList{"begin", "result", "finished", "released"}));
}

TEST_F(BackgroundWorker, ManyWorkersEachKeepTheirOrder) {
    // Every third worker fails, beginning with 0: 16 failures and 32 results, mixed on the same
    // pool.
    constexpr int kWorkers = 48;
    // The receivers keep references to the records. Holding each behind a pointer keeps its
    // address fixed while the vector grows.
    std::vector<std::unique_ptr<Record>> records;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < kWorkers; ++i) {
        auto* worker = new Worker(
            [](const QVariantMap& kwargs) -> QVariant {
                const int i = kwargs.value("i").toInt();
                if (i % 3 == 0) throw tarnel::KeyError("k");
                return i;
            },
            i, {{"i", i}});
        records.push_back(std::make_unique<Record>());
        watch(*worker, *records.back(), receiver);
        // Early workers may finish while later ones are still being made; their deliveries wait in
        // the GUI thread's queue until events are processed below.
        tarnel::start_in(pool, worker);
    }
    EXPECT_TRUE(tarnel::testing::process_events_until([&] {
        for (const auto& r : records)
            if (!r->done()) return false;
        return true;
    }));
    pool.waitForDone();
    ::testing::internal::GetCapturedStderr();
    for (int i = 0; i < kWorkers; ++i) {
        const Record& r = *records[i];
        const QString middle = i % 3 == 0 ? "error" : "result";
        EXPECT_EQ(r.events, (QStringList{"begin", middle, "finished", "released"})) << i;
        EXPECT_EQ(r.begin, QVariant(i));
        EXPECT_TRUE(r.destroyed_on_gui_thread) << i;
        if (i % 3 != 0) {
            EXPECT_EQ(r.result, QVariant(i));
        }
    }
}

TEST_F(BackgroundWorker, WorkerThatNeverRanReleasesItsSignals) {
    auto worker = std::make_unique<Worker>([](const QVariantMap&) { return QVariant(); });
    QPointer<WorkerSignals> s = worker->signals_;
    worker.reset();
    // No events are processed between the reset and this check, so a deletion that waited for the
    // event loop would fail here.
    EXPECT_TRUE(s.isNull());
}

}  // namespace
