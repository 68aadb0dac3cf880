#include "app/first_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <iostream>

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
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !_seen) {
            _seen = true;
            // Queued: it runs once this paint, and the window's whole first
            // frame with it, is done.
            QTimer::singleShot(0, QCoreApplication::instance(), [] {
                std::cout << "first paint" << std::endl;
                exit_once_running();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool _seen = false;
};

}  // namespace

bool exit_after_first_paint_asked() { return !qEnvironmentVariableIsEmpty("TARNEL_EXIT_AFTER_FIRST_PAINT"); }

void quit_after_first_paint(QWidget* window) { window->installEventFilter(new FirstPaint(window)); }

}  // namespace tarnel::shell
