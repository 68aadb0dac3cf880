#pragma once
// Opening files off the GUI thread: the reading and building run on a Worker,
// the GUI thread keeps painting and handling events, shows a busy cursor
// meanwhile, and only adopts the finished result.
#include <QObject>
#include <QString>
#include <functional>

#include "lib/task_runner.h"

namespace tarnel::shell {

// Runs `work` on a Worker of the global thread pool. Back on the GUI thread,
// `adopt` follows a `work` that returned and `failed` one that threw; the
// wait cursor is up from this call until then. Neither is called once
// `context` is gone. `work` must touch nothing the GUI thread uses: it hands
// what it made to `adopt` through what both lambdas capture.
void open_in_background(QObject* context, std::function<void()> work, std::function<void()> adopt,
                        std::function<void(const WorkerError&)> failed);

}  // namespace tarnel::shell
