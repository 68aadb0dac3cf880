#include "evok/trace_bank/store_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFileInfo>
#include <QSysInfo>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "utils/errors.h"
#include "utils/regular_file.h"
#include "utils/text_form.h"

namespace trace_bank_lock {
namespace {

using tarnel::RuntimeError;

const std::string remove_it = "; remove it, and the store can be saved again";

// What stands in the lock file's place when no lock file can: empty when
// nothing or a regular file stands there. Qt never makes a link there.
std::string not_a_lock_file(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    if (!S_ISLNK(st.st_mode)) return tarnel::file_kind(st.st_mode);
    std::error_code unread;
    const std::string target = std::filesystem::read_symlink(path, unread).string();
    struct stat to {};
    if (::stat(path.c_str(), &to) != 0)
        return "a link to " + target + " that leads nowhere (" + std::strerror(errno) + ")";
    return "a link to " + target + " (" + tarnel::file_kind(to.st_mode) + ")";
}

// Why no lock file can be made at path, as the system says; empty when one
// can be made now. Made as Qt makes one, written too: on a full disk the
// file is made and only its content fails.
std::string why_not_made(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return errno == EEXIST ? std::string() : std::strerror(errno);
    // Made only to learn why Qt could not: a lock file this young is waited
    // for, never taken for another's, by any program.
    const std::string content = std::to_string(::getpid()) + "\n";
    const ssize_t wrote = ::write(fd, content.data(), content.size());
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    if (wrote < 0) return std::strerror(error);
    if (static_cast<std::size_t>(wrote) < content.size())
        return "the disk took only " + std::to_string(wrote) + " of " + std::to_string(content.size()) + " bytes";
    return {};
}

bool running(qint64 pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// Whether Qt takes the lock file for one its program left (and removes it
// when it can): one of a program of this machine that no longer runs, or
// one it cannot tell of that is older than its stale time. pid: the
// program named in it, 0 when none is.
bool left_by_ended_program(const QLockFile& lock, const QString& path, qint64& pid) {
    QString host, app;
    if (lock.getLockInfo(&pid, &host, &app) && pid > 0 && (host.isEmpty() || host == QSysInfo::machineHostName()))
        return !running(pid);
    const QDateTime modified = QFileInfo(path).lastModified();
    return modified.isValid() && std::abs(modified.msecsTo(QDateTime::currentDateTime())) > lock.staleLockTime();
}

// Why a lock file cannot be removed: Qt removes one only from a folder it
// may change, and only once it has opened it for writing.
std::string why_not_removed(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "the folder " + folder + " cannot be changed (" + std::strerror(errno) + ")";
    struct stat dir {}, file {};
    if (::stat(folder.c_str(), &dir) != 0 || ::lstat(path.c_str(), &file) != 0) return "the system gave no reason";
    const std::string owner = file.st_uid != ::geteuid() ? "it belongs to another user, and " : "";
    if ((dir.st_mode & S_ISVTX) && file.st_uid != ::geteuid() && dir.st_uid != ::geteuid())
        return owner + "the folder " + folder + " lets only a file's owner remove it";
    if (::access(path.c_str(), W_OK) != 0) return owner + "this user may not open it (" + std::strerror(errno) + ")";
    return "the system gave no reason";
}

std::string seconds_text(std::chrono::milliseconds wait) {
    const auto ms = wait.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    return tarnel::text::of(static_cast<double>(ms) / 1000.0) + " seconds";
}

std::string process_text(qint64 pid) { return pid > 0 ? " (process " + std::to_string(pid) + ")" : std::string(); }

}  // namespace

StoreLock::StoreLock(const QString& path, std::chrono::milliseconds wait) : _lock(path) {
    using clock = std::chrono::steady_clock;
    const std::string where = path.toStdString();
    const auto deadline = clock::now() + wait;
    auto pause = std::chrono::milliseconds(10);
    bool ended_before = false;  // the last attempt met a lock file its program left
    while (true) {
        if (const std::string what = not_a_lock_file(where); !what.empty())
            throw RuntimeError("its lock file " + where + " is " + what + ", not a lock file" + remove_it);
        if (_lock.tryLock(0)) return;
        qint64 pid = 0;
        if (_lock.error() != QLockFile::LockFailedError) {
            if (const std::string why = why_not_made(where); !why.empty())
                throw RuntimeError("its lock file " + where + " cannot be made: " + why);
        } else if (left_by_ended_program(_lock, path, pid)) {
            // Qt removes such a lock file when it can: tried once more, in
            // case its program ended only now.
            if (ended_before)
                throw RuntimeError("its lock file " + where + " was left by a program that has ended" +
                                   process_text(pid) + ", and it cannot be removed: " + why_not_removed(where) +
                                   remove_it);
            ended_before = true;
            continue;
        }
        ended_before = false;
        const auto now = clock::now();
        if (now >= deadline)
            throw RuntimeError(_lock.error() == QLockFile::LockFailedError
                                   ? "another program" + process_text(pid) + " has held its lock file " + where +
                                         " for " + seconds_text(wait)
                                   : "its lock file " + where + " cannot be made, and the system gave no reason");
        std::this_thread::sleep_for(std::min<clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(200));
    }
}

}  // namespace trace_bank_lock
