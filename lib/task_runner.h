#pragma once
// Runs one task on a thread-pool thread and reports through queued signals:
// begin, then result or error, then finished, always in this order.
//
//     auto* worker = new Worker(task, begin_payload, {{"path", path}});
//     connect(worker->signals_, &WorkerSignals::result, this, &Shell::onResult);
//     QThreadPool::globalInstance()->start(worker);   // the pool deletes the worker
//
// Connect before starting: begin is the first thing the run emits.
#include <QMetaType>
#include <QObject>
#include <QRunnable>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>

// A task is called with its named arguments only and returns one value; an
// empty QVariant stands for "nothing".
using WorkerTask = std::function<QVariant(const QVariantMap& kwargs)>;

// How a task failed: the kind of the exception, its message, and the report
// printed to standard error (ending with "kind: message"). Made whole before
// the run hands anything over and never changed after. Qt copies it during
// the queued emit, once per receiver and after the run's hand-over, and reads
// and frees each copy on the receiver's thread: so each copy is handed over
// once it is made, and taken over before anything of it is read or freed.
class WorkerError {
public:
    WorkerError();
    WorkerError(QString kind, QString message, QString report);
    WorkerError(const WorkerError& other);
    WorkerError& operator=(const WorkerError& other);
    ~WorkerError();

    const QString& kind() const;
    const QString& message() const;
    const QString& report() const;

private:
    QString _kind;
    QString _message;
    QString _report;
};
Q_DECLARE_METATYPE(WorkerError)

class WorkerSignals : public QObject {
    Q_OBJECT
public:
    ~WorkerSignals() override;

signals:
    void finished();
    void error(const WorkerError& failure);
    void result(const QVariant& value);
    void begin(const QVariant& passthrough);
};

class Worker : public QRunnable {
public:
    explicit Worker(WorkerTask fn, QVariant begin_passthrough = QVariant(), QVariantMap kwargs = QVariantMap());
    ~Worker() override;

    void run() override;

    WorkerTask fn;
    QVariantMap kwargs;
    QVariant begin_passthrough;
    // The signals object; "signals" itself is a Qt keyword. It belongs to the
    // thread that made the worker and outlives the worker: after finished the
    // run hands it to that thread's event loop for deletion, behind the queued
    // deliveries, so receivers always get all of them.
    WorkerSignals* const signals_;

private:
    bool _signals_handed_over = false;
};
