#include "evok/vault_process/vault_wire.h"

#include <cstring>

#include "utils/errors.h"

namespace vault_wire {

namespace {

enum : std::uint8_t { kRead = 0, kFailed = 1 };

template <typename T>
void put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void put_text(std::string& out, std::string_view text) {
    put<std::uint32_t>(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

// Reads a body front to back; every read is checked against its end.
class Cursor {
public:
    explicit Cursor(std::string_view body) : body_(body) {}

    template <typename T>
    T take() {
        T value;
        std::memcpy(&value, bytes(sizeof value), sizeof value);
        return value;
    }
    std::string_view text() {
        const auto n = take<std::uint32_t>();
        return {bytes(n), n};
    }
    // A count of items of item_size bytes each that the rest can hold.
    std::uint64_t count(std::uint64_t item_size) {
        const auto n = take<std::uint64_t>();
        if (n > (body_.size() - at_) / item_size) broken();
        return n;
    }
    const char* bytes(std::uint64_t n) {
        if (n > body_.size() - at_) broken();
        const char* p = body_.data() + at_;
        at_ += n;
        return p;
    }
    void end() const {
        if (at_ != body_.size()) broken();
    }

private:
    [[noreturn]] static void broken() { throw tarnel::ValueError("the HDF5 reader process sent a damaged reply"); }
    std::string_view body_;
    std::size_t at_ = 0;
};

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
    out.append(request.path);
    return out;
}

Request decode_request(std::string_view body) {
    if (body.size() < sizeof(double)) throw tarnel::ValueError("a request to the HDF5 reader is too short");
    Request r;
    std::memcpy(&r.abr_window, body.data(), sizeof r.abr_window);
    r.path.assign(body.substr(sizeof(double)));
    return r;
}

std::string encode_experiments(const std::vector<std::shared_ptr<ABRExperiment>>& experiments) {
    std::size_t size = 1 + 4;
    for (const auto& e : experiments) {
        size += 8 + 8 + 4;
        for (const auto& w : e->get_waveforms()) size += 8 + 8 + 8 * w->data.size();
    }
    std::string out;
    out.reserve(size);
    put<std::uint8_t>(out, kRead);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(experiments.size()));
    for (const auto& e : experiments) {
        put(out, e->get_frequency());
        put(out, e->get_sample_rate());
        put<std::uint32_t>(out, static_cast<std::uint32_t>(e->size()));
        for (const auto& w : e->get_waveforms()) {
            put(out, w->level);
            put<std::uint64_t>(out, w->data.size());
            out.append(reinterpret_cast<const char*>(w->data.data()), sizeof(double) * w->data.size());
        }
    }
    return out;
}

std::string encode_failure(std::string_view kind, std::string_view message) {
    std::string out;
    put<std::uint8_t>(out, kFailed);
    put_text(out, kind);
    put_text(out, message);
    return out;
}

std::vector<std::shared_ptr<ABRExperiment>> decode_reply(std::string_view body, const std::string& filepath) {
    Cursor c(body);
    const auto status = c.take<std::uint8_t>();
    if (status == kFailed) {
        const std::string kind(c.text());
        const std::string message(c.text());
        c.end();
        raise(kind, message);
    }
    if (status != kRead) throw tarnel::ValueError("the HDF5 reader process sent a damaged reply");
    std::vector<std::shared_ptr<ABRExperiment>> out;
    const auto experiments = c.take<std::uint32_t>();
    for (std::uint32_t i = 0; i < experiments; ++i) {
        const auto frequency = c.take<double>();
        const auto period = c.take<double>();
        auto e = std::make_shared<ABRExperiment>(filepath, frequency, period);
        const auto waves = c.take<std::uint32_t>();
        std::vector<std::shared_ptr<ABRWaveform>> list;
        for (std::uint32_t k = 0; k < waves; ++k) {
            const auto level = c.take<double>();
            std::vector<double> data(c.count(sizeof(double)));
            const char* samples = c.bytes(sizeof(double) * data.size());
            if (!data.empty()) std::memcpy(data.data(), samples, sizeof(double) * data.size());
            list.push_back(std::make_shared<ABRWaveform>(level, std::move(data), 1.0, e));
        }
        // Sent loudest first; the stable sort keeps that order.
        e->add_waveforms(std::move(list));
        out.push_back(std::move(e));
    }
    c.end();
    return out;
}

std::string frame_header(std::uint64_t body_size) {
    std::string out;
    put(out, body_size);
    return out;
}

std::uint64_t frame_length(const char (&header)[8]) {
    std::uint64_t n;
    std::memcpy(&n, header, sizeof n);
    if (n > kMaxFrame) throw tarnel::ValueError("the HDF5 reader process sent a damaged reply");
    return n;
}

}  // namespace vault_wire
