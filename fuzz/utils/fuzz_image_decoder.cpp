// Feeds arbitrary bytes to the image decoder (TIFF, PNG, JPEG). Refusing an
// input with ValueError is the expected outcome for garbage; any other
// exception, a crash or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>

#include "utils/errors.h"
#include "utils/image_decoder.h"

// Small enough that a lying header cannot make an input slow or trip the
// fuzzer's memory limit, large enough for every seed.
constexpr uint64_t max_decoded_bytes = uint64_t(16) << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        tarnel::decode_image_data(reinterpret_cast<const std::byte*>(data), size, "fuzz input", max_decoded_bytes);
    } catch (const tarnel::ValueError&) {
    }
    return 0;
}
