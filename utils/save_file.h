#pragma once
// A file written whole or not at all: the bytes go to a temporary file
// beside the target (QSaveFile), which replaces the target on `commit` only;
// a `SaveFile` destroyed before then leaves the target as it was and nothing
// behind. Every failure is RuntimeError "cannot write <path>: <why>".
//
// Written unbuffered by Qt, through a buffer of our own: Qt 6.4 reports a
// write that stopped part-way (a full disk, the file size limit) as a short
// count without an error text, which only a direct write sees; a full disk
// is then told with the system's reason, which writing the rest learns.
#include <fcntl.h>

#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "utils/errors.h"
#include "utils/text_form.h"

namespace tarnel {

class SaveFile {
public:
    explicit SaveFile(const QString& path, std::size_t buffer_size = std::size_t{1} << 20)
        : file_(path), path_(path.toStdString()) {
        buffer_.reserve(buffer_size);
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) fail(file_.errorString().toStdString());
    }
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    void write(const char* data, std::size_t size) {
        if (buffer_.size() + size <= buffer_.capacity()) {
            buffer_.insert(buffer_.end(), data, data + size);
            return;
        }
        drain();
        if (size >= buffer_.capacity()) {
            put(data, size);  // a large block goes straight on
        } else {
            buffer_.insert(buffer_.end(), data, data + size);
        }
    }
    void write(const std::string& text) { write(text.data(), text.size()); }

    // Replaces the target with what was written.
    void commit() {
        drain();
        if (!file_.commit()) fail(file_.errorString().toStdString());
    }

private:
    [[noreturn]] void fail(const std::string& why) const { throw RuntimeError("cannot write " + path_ + ": " + why); }

    void drain() {
        if (buffer_.empty()) return;
        put(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

    void put(const char* data, std::size_t size) {
        const qint64 wrote = file_.write(data, static_cast<qint64>(size));
        if (wrote < 0) fail(file_.errorString().toStdString());
        written_ += static_cast<std::uint64_t>(wrote);
        start_writing_back();
        const std::size_t rest = size - static_cast<std::size_t>(wrote);
        if (rest == 0) return;
        // The rest written again fails at once, and Qt then keeps the
        // reason: a full disk is told as the system tells it.
        const std::uint64_t whole = written_ + rest;
        const bool no_space = file_.write(data + wrote, static_cast<qint64>(rest)) < 0 &&
                              file_.error() == QFileDevice::ResourceError;
        fail((no_space ? file_.errorString().toStdString() : std::string("the disk is full or the file is too large")) +
             ": wrote " + text::of(written_) + " of " + text::of(whole) + " bytes");
    }

    // Hands what was written so far to the disk without waiting for it, so
    // that the flush on commit waits for the tail only, not for the whole file.
    void start_writing_back() {
#ifdef __linux__
        constexpr std::uint64_t kStep = std::uint64_t{32} << 20;
        if (written_ - handed_ < kStep) return;
        const int fd = file_.handle();
        if (fd >= 0) ::sync_file_range(fd, static_cast<off64_t>(handed_), static_cast<off64_t>(written_ - handed_),
                                       SYNC_FILE_RANGE_WRITE);  // only a hint: a failure changes nothing
        handed_ = written_;
#endif
    }

    QSaveFile file_;
    std::string path_;
    std::vector<char> buffer_;
    std::uint64_t written_ = 0;  // bytes the file holds
    std::uint64_t handed_ = 0;   // bytes handed to the disk
};

}  // namespace tarnel
