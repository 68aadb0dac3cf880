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

    QSaveFile file_;
    std::string path_;
    std::vector<char> buffer_;
    std::uint64_t written_ = 0;  // bytes the file holds
};

}  // namespace tarnel
