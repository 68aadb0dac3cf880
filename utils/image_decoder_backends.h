#pragma once
// Internal to the image decoder: the two back-ends and the helpers they share.
#include <string>

#include "utils/image_decoder.h"

namespace tarnel::decoding {

// Where the encoded bytes come from: a file on disk, or a buffer in memory.
struct Source {
    std::string name;  // the path, or a caller's label
    bool in_memory = false;
    const std::byte* data = nullptr;
    size_t size = 0;
};

DecodedImage decode_tiff(const Source& source, uint64_t max_decoded_bytes);
DecodedImage decode_with_qt(const Source& source, const char* format, uint64_t max_decoded_bytes);

// "cannot read image '<name>': <why>"
[[noreturn]] void fail(const Source& source, const std::string& why);

// A zeroed buffer for `shape` samples of `type`, refusing sizes that overflow
// or exceed the limit.
SampleMemory allocate_samples(const Source& source, const std::array<int64_t, 4>& shape, SampleType type,
                              uint64_t max_decoded_bytes);

}  // namespace tarnel::decoding
