#pragma once
// The lock file beside a store file ("trace_bank.trch.lock"), held while the
// file is read again and replaced, so that programs storing to one store
// take turns. It is Qt's lock file, which names the program holding it, so
// this program and earlier ones exclude one another.
#include <QLockFile>
#include <QString>
#include <chrono>

namespace trace_bank_lock {

// Holds the lock file at `path` for its life. RuntimeError in words naming
// the lock file when it cannot be had: at once when what stands there is
// not a lock file (a directory, a link, …), when it cannot be made (the
// system's reason) or when a program that has ended left it and it cannot
// be removed (why); only a lock that a live program may still hold is
// waited for, up to `wait`.
class StoreLock {
public:
    StoreLock(const QString& path, std::chrono::milliseconds wait);
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    QLockFile _lock;
};

}  // namespace trace_bank_lock
