/*
 * Runs a job on the background pool and brings its outcome back through the worker's signals. The
 * three signals are connected before the worker starts, since a short job could otherwise end
 * unheard. It must be called on the GUI thread, because it sets the application's cursor.
 */
#include "app/background_open.h"

#include <QApplication>
#include <memory>

#include "app/background_pool.h"
#include "utils/pool_hand_over.h"
#include "utils/qt_guard.h"

namespace tarnel::shell {

void open_in_background(QObject* context, std::function<void()> work, std::function<void()> adopt,
                        std::function<void(const WorkerError&)> failed) {
    auto* worker = new Worker([work = std::move(work)](const QVariantMap&) {
        work();
        return QVariant();
    });
    // Override cursors form a stack, so each call here needs exactly one restore. With two jobs
    // overlapping, the busy cursor stays until the second has finished.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The cursor comes back whatever happens to `context`: the signals object
    // outlives it and delivers finished in every case.
    QObject::connect(worker->signals_, &WorkerSignals::finished, worker->signals_,
                     [] { QApplication::restoreOverrideCursor(); });
    // With `context` as receiver, Qt drops this connection when it is destroyed, and adopt is then
    // not called.
    QObject::connect(worker->signals_, &WorkerSignals::result, context,
                     [adopt = std::move(adopt)](const QVariant&) { guarded("open adopt", adopt); });
    QObject::connect(worker->signals_, &WorkerSignals::error, context,
                     [failed = std::move(failed)](const WorkerError& e) { guarded("open failed", [&] { failed(e); }); });
    start_in(background_pool(), worker);
}

}  // namespace tarnel::shell
