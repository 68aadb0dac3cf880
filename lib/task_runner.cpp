#include "lib/task_runner.h"

#include <QThread>
#include <cxxabi.h>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <typeinfo>

#include "utils/errors.h"
#include "utils/pool_hand_over.h"
#include "utils/qt_guard.h"

namespace {

// The type of the exception in flight, readable, for failures that are not
// standard exceptions (throw 42 gives "int").
QString current_exception_type() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) return QStringLiteral("unknown exception");
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type->name());
}

WorkerError describe(const QString& kind, const QString& message) {
    QString report = QStringLiteral("Background task failed:\n") + kind;
    if (!message.isEmpty()) report += QStringLiteral(": ") + message;
    return WorkerError{kind, message, report};
}

}  // namespace

WorkerError::WorkerError() { tarnel::handed_over(this); }

WorkerError::WorkerError(QString kind, QString message, QString report)
    : _kind(std::move(kind)), _message(std::move(message)), _report(std::move(report)) {
    tarnel::handed_over(this);
}

WorkerError::WorkerError(const WorkerError& other)
    : _kind(other.kind()), _message(other.message()), _report(other.report()) {
    tarnel::handed_over(this);
}

WorkerError& WorkerError::operator=(const WorkerError& other) {
    tarnel::taken_over(this);
    if (this != &other) {
        _kind = other.kind();
        _message = other.message();
        _report = other.report();
    }
    tarnel::handed_over(this);
    return *this;
}

WorkerError::~WorkerError() { tarnel::taken_over(this); }

const QString& WorkerError::kind() const {
    tarnel::taken_over(this);
    return _kind;
}

const QString& WorkerError::message() const {
    tarnel::taken_over(this);
    return _message;
}

const QString& WorkerError::report() const {
    tarnel::taken_over(this);
    return _report;
}

// Deleted on its own thread after the run's last signal, which hands it over.
WorkerSignals::~WorkerSignals() { tarnel::taken_over(this); }

Worker::Worker(WorkerTask fn, QVariant begin_passthrough, QVariantMap kwargs)
    : fn(std::move(fn)),
      kwargs(std::move(kwargs)),
      begin_passthrough(std::move(begin_passthrough)),
      signals_(new WorkerSignals) {
    // The run hands what it made to the signals' thread through Qt's event
    // queue: these connections, made before any other, take it over there
    // before the receivers of each signal read it.
    const auto take = [s = signals_] { tarnel::taken_over(s); };
    QObject::connect(signals_, &WorkerSignals::begin, signals_, take);
    QObject::connect(signals_, &WorkerSignals::result, signals_, take);
    QObject::connect(signals_, &WorkerSignals::error, signals_, take);
    QObject::connect(signals_, &WorkerSignals::finished, signals_, take);
}

Worker::~Worker() {
    // A worker that never ran still owns its signals object.
    if (_signals_handed_over) return;
    if (signals_->thread() == QThread::currentThread())
        delete signals_;
    else
        signals_->deleteLater();
}

void Worker::run() {
    bool ok = false;
    QVariant value;
    WorkerError failure;
    try {
        tarnel::handed_over(signals_);
        emit signals_->begin(begin_passthrough);
        value = fn(kwargs);  // an empty task fails with std::bad_function_call
        ok = true;
    } catch (const std::exception& e) {
        failure = describe(QString::fromUtf8(tarnel::error_kind(e)), QString::fromUtf8(e.what()));
    } catch (...) {
        failure = describe(current_exception_type(), QString());
    }

    tarnel::handed_over(signals_);
    if (ok) {
        tarnel::guarded("Worker result", [&] { emit signals_->result(value); });
    } else {
        std::cerr << failure.report().toStdString() << std::endl;
        tarnel::guarded("Worker error", [&] { emit signals_->error(failure); });
    }
    tarnel::guarded("Worker finished", [&] { emit signals_->finished(); });

    // Deleted by its own thread's event loop after the queued deliveries posted
    // above; never here on the pool thread.
    _signals_handed_over = true;
    tarnel::handed_over(signals_);
    signals_->deleteLater();
}
