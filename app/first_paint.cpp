#include "app/first_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <iostream>
#include <utility>

#include "app/background_pool.h"
#include "app/tensor_entry.h"
#include "lib/pool_threads.h"

namespace tarnel::shell {
namespace {

// The window may first paint while the splash screen waits for it, before
// the application's loop runs, where exit() would be lost: it looks again for
// the loop every few milliseconds (sleeping between, not posting itself anew
// at once, which would keep a core busy for the whole wait).
void exit_once_running() {
    if (QThread::currentThread()->loopLevel() == 0)
        return QTimer::singleShot(5, QCoreApplication::instance(), exit_once_running);
    QCoreApplication::exit(0);  // at once: quit() would first ask the windows to close
}

class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* window, std::function<void()> then) : QObject(window), _then(std::move(then)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && _then) {
            // Queued: it runs once this paint, and the window's whole first
            // frame with it, is done.
            QTimer::singleShot(0, QCoreApplication::instance(), std::move(_then));
            _then = nullptr;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> _then;
};

}  // namespace

bool exit_after_first_paint_asked() { return !qEnvironmentVariableIsEmpty("TARNEL_EXIT_AFTER_FIRST_PAINT"); }

void after_first_paint(QWidget* window, std::function<void()> then) {
    window->installEventFilter(new FirstPaint(window, std::move(then)));
}

void quit_after_first_paint(QWidget* window) {
    after_first_paint(window, [] {
        std::cout << "first paint" << std::endl;
        exit_once_running();
    });
}

void load_tensors_after_first_paint(QWidget* window) {
    after_first_paint(window, [] {
        // The shared pool's threads and those of the shell's background
        // work are made before the load, as the pools waiting for the
        // library make theirs, so that work handed to them meanwhile (a
        // frame's rows, recordings or a document opened) never makes the GUI
        // thread wait for the loader.
        make_pool_threads_now(*QThreadPool::globalInstance());
        make_pool_threads_now(background_pool());
        begin_loading_tensor_entry();
    });
}

}  // namespace tarnel::shell
