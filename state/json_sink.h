#pragma once
// Output stream for RapidJSON's Writer: a fixed buffer that drains into a
// caller's sink (a file, a string) whenever it fills, so a document of any
// size is written with a constant amount of memory besides its source data.
// Base64 texts are encoded straight into the buffer; long ones a block at a
// time, each in bands, handed on whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "utils/base64.h"
#include "utils/base64_bands.h"

namespace tarnel {

class JsonSink {
public:
    using Ch = char;
    using Drain = std::function<void(const char* data, std::size_t size)>;

    explicit JsonSink(Drain drain, std::size_t capacity = std::size_t{1} << 20)
        : drain_(std::move(drain)), buffer_(std::max<std::size_t>(capacity, 4)) {
        pos_ = buffer_.data();
        end_ = pos_ + buffer_.size();
    }

    void Put(char c) {
        if (pos_ == end_) drain();
        *pos_++ = c;
    }
    // The writer flushes after each top-level value; finish() hands the rest on.
    void Flush() {}
    void finish() { drain(); }

    // Appends the padded Base64 form of `size` bytes.
    void put_base64(const std::uint8_t* data, std::size_t size) {
        if (size >= kBlockBytes) {
            drain();
            std::vector<char> block(base64::encoded_size(kBlockBytes));
            for (; size >= kBlockBytes; data += kBlockBytes, size -= kBlockBytes) {
                base64::encode_in_bands(data, kBlockBytes, block.data());
                drain_(block.data(), block.size());
            }
        }
        while (size > 0) {
            const std::size_t groups = static_cast<std::size_t>(end_ - pos_) / 4;
            if (groups == 0) {
                drain();
                continue;
            }
            const std::size_t take = std::min(size, groups * 3);  // a multiple of 3 unless it is the tail
            base64::encode(data, take, pos_);
            pos_ += base64::encoded_size(take);
            data += take;
            size -= take;
        }
    }

private:
    static constexpr std::size_t kBlockBytes = std::size_t{12} << 20;  // a multiple of 3: whole groups

    void drain() {
        if (pos_ != buffer_.data()) drain_(buffer_.data(), static_cast<std::size_t>(pos_ - buffer_.data()));
        pos_ = buffer_.data();
    }

    Drain drain_;
    std::vector<char> buffer_;
    char* pos_;
    char* end_;
};

}  // namespace tarnel
