/*
 * Turns requests and replies into frame bodies and back. The program encodes a request, the reader
 * process decodes it and answers with a trials head or a failure, and read_reply turns that answer
 * into trials or throws its error again. A reply is pulled through a Cursor that counts down the
 * declared length, so the samples go straight to their final memory. Fields carry no tags or
 * padding, so the writing and the reading side must keep the same order and widths.
 */
#include "evok/vault_process/vault_wire.h"

#include <cstring>

#include "utils/errors.h"

namespace vault_wire {

namespace {

using vault_trials::Trials;

enum : std::uint8_t { kRead = 0, kFailed = 1 };

template <typename T>
void put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void put_text(std::string& out, std::string_view text) {
    put<std::uint32_t>(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

[[noreturn]] void broken() { throw tarnel::ValueError("the HDF5 reader process sent a damaged reply"); }

// Takes a body front to back; nothing is taken past its length.
class Cursor {
public:
    // Keeps a reference to take, which must outlive the cursor.
    Cursor(std::uint64_t length, const Take& take) : left_(length), take_(take) {}

    void bytes(void* to, std::uint64_t n) {
        // Checked before the subtraction, since left_ is unsigned and would wrap.
        if (n > left_) broken();
        left_ -= n;
        if (n > 0) take_(static_cast<char*>(to), static_cast<std::size_t>(n));
    }
    template <typename T>
    T value() {
        T v;
        bytes(&v, sizeof v);
        return v;
    }
    std::string text() {
        const auto n = value<std::uint32_t>();
        // Checked before the string is made, so a false length cannot cause an allocation of up to
        // 4 GiB.
        if (n > left_) broken();
        std::string out(n, '\0');
        bytes(out.data(), n);
        return out;
    }
    std::uint64_t left() const { return left_; }
    void end() const {
        if (left_ != 0) broken();
    }

private:
    std::uint64_t left_;
    const Take& take_;
};

// The names must match what kind() gives in the reader; one missing here arrives as RuntimeError.
[[noreturn]] void raise(std::string_view kind, const std::string& message) {
    using namespace tarnel;
    if (kind == "ValueError") throw ValueError(message);
    if (kind == "KeyError") throw KeyError(message);
    if (kind == "IndexError") throw IndexError(message);
    if (kind == "TypeError") throw TypeError(message);
    if (kind == "AssertionError") throw AssertionError(message);
    if (kind == "NotImplementedError") throw NotImplementedError(message);
    if (kind == "ZeroDivisionError") throw ZeroDivisionError(message);
    throw RuntimeError(message);
}

}  // namespace

std::string encode_request(const Request& request) {
    std::string out;
    put(out, request.abr_window);
    put(out, request.room.held);
    put(out, request.room.bound);
    // The path needs no length of its own: it is the rest of the body.
    out.append(request.path);
    return out;
}

Request decode_request(std::string_view body) {
    // 8 + 2 * 8 = 24 bytes; a body of exactly 24 passes with an empty path.
    constexpr std::size_t head = sizeof(double) + 2 * sizeof(std::uint64_t);
    if (body.size() < head) throw tarnel::ValueError("a request to the HDF5 reader is too short");
    Request r;
    std::memcpy(&r.abr_window, body.data(), sizeof r.abr_window);
    std::memcpy(&r.room.held, body.data() + sizeof(double), sizeof r.room.held);
    std::memcpy(&r.room.bound, body.data() + sizeof(double) + sizeof(std::uint64_t), sizeof r.room.bound);
    r.path.assign(body.substr(head));
    return r;
}

std::string trials_head(const Trials& trials) {
    std::string out;
    // Status byte, fs and three counts, then two doubles per trial: 10 trials make 33 + 160 = 193
    // bytes.
    out.reserve(1 + 4 * 8 + 2 * 8 * trials.trials());
    put<std::uint8_t>(out, kRead);
    put(out, trials.fs);
    put<std::uint64_t>(out, trials.trials());
    put<std::uint64_t>(out, trials.samples);
    put<std::uint64_t>(out, trials.sample_bytes);
    out.append(reinterpret_cast<const char*>(trials.levels.data()), sizeof(double) * trials.trials());
    out.append(reinterpret_cast<const char*>(trials.frequencies.data()), sizeof(double) * trials.trials());
    return out;
}

std::string encode_failure(std::string_view kind, std::string_view message) {
    std::string out;
    put<std::uint8_t>(out, kFailed);
    put_text(out, kind);
    put_text(out, message);
    return out;
}

Trials read_reply(std::uint64_t length, const Take& take) {
    Cursor c(length, take);
    const auto status = c.value<std::uint8_t>();
    if (status == kFailed) {
        const std::string kind = c.text();
        const std::string message = c.text();
        c.end();
        raise(kind, message);
    }
    if (status != kRead) broken();
    Trials t;
    t.fs = c.value<double>();
    const auto trials = c.value<std::uint64_t>();
    const auto samples = c.value<std::uint64_t>();
    const auto sample_bytes = c.value<std::uint64_t>();
    if (sample_bytes != sizeof(float) && sample_bytes != sizeof(double)) broken();
    // What the head declares must be exactly what the body holds.
    if (trials > c.left() / (2 * sizeof(double))) broken();
    // Cannot wrap, as the check above bounds trials by the bytes left.
    const std::uint64_t value_bytes = c.left() - trials * 2 * sizeof(double);
    // Dividing first keeps the product from overflowing; the product then catches a remainder.
    // With 2 trials of 100 floats, 832 bytes are left: 32 for levels and frequencies, 800 for
    // values, and 800 / 2 / 4 = 100 samples. With 801 the division still gives 100, but 800 !=
    // 801. Zero trials take the other branch, which avoids dividing by zero.
    if (trials == 0 ? value_bytes != 0 : samples > value_bytes / trials / sample_bytes ||
                                             trials * samples * sample_bytes != value_bytes)
        broken();
    t.samples = static_cast<std::size_t>(samples);
    t.sample_bytes = static_cast<std::size_t>(sample_bytes);
    t.levels.resize(static_cast<std::size_t>(trials));
    t.frequencies.resize(static_cast<std::size_t>(trials));
    c.bytes(t.levels.data(), sizeof(double) * trials);
    c.bytes(t.frequencies.data(), sizeof(double) * trials);
    if (value_bytes > 0) {
        t.values = tarnel::zeroed_samples(static_cast<std::size_t>(value_bytes));
        c.bytes(t.values.get(), value_bytes);
    }
    c.end();
    return t;
}

std::string frame_header(std::uint64_t body_size) {
    std::string out;
    put(out, body_size);
    return out;
}

std::uint64_t frame_length(const char (&header)[8]) {
    std::uint64_t n;
    std::memcpy(&n, header, sizeof n);
    // A throw here leaves length at 0 in ReaderProcess::load, which then kills the reader.
    if (n > kMaxFrame) broken();
    return n;
}

}  // namespace vault_wire
