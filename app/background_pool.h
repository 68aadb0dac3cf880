#pragma once
// The pool of the shell's background work: images and documents opened,
// batches of recordings read. It is apart from Qt's global pool, which the
// canvas's frames and the raster engine's large fills take threads of and
// wait for: a frame never waits behind a file being read, however many are.
#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <algorithm>

namespace tarnel::shell {

inline QThreadPool& background_pool() {
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        // Work under way ends before the application does, as on Qt's own pool.
        qAddPostRoutine([] { background_pool().waitForDone(); });
        return made;
    }();
    return *pool;
}

}  // namespace tarnel::shell
