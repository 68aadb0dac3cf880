/*
 * Picks a decoder for an encoded image from its leading bytes and guards the memory its samples
 * may take. The file and memory entry points both wrap their input in a Source and pass its first
 * bytes to one dispatcher, which calls the TIFF or the Qt back-end. Errors found here go through
 * one function that throws with the source's name.
 */
#include "utils/image_decoder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

#include "utils/errors.h"
#include "utils/image_decoder_backends.h"
#include "utils/text_form.h"

namespace tarnel {

size_t sample_bytes(SampleType type) {
    switch (type) {
        case SampleType::UInt8: return 1;
        case SampleType::Int32: return 4;
        case SampleType::Float32: return 4;
    }
    return 1;
}

namespace decoding {

void fail(const Source& source, const std::string& why) {
    throw ValueError("cannot read image '" + source.name + "': " + why);
}

SampleMemory allocate_samples(const Source& source, const std::array<int64_t, 4>& shape,
                                              SampleType type, uint64_t max_decoded_bytes) {
    uint64_t bytes = sample_bytes(type);
    // Multiplies one dimension at a time so that an overflow is caught at the step where it
    // occurs. A shape of 1 x 1000 x 1000 x 3 in Float32 comes to 12,000,000 bytes.
    for (int64_t n : shape) {
        if (n <= 0) fail(source, "it holds no samples");
        if (__builtin_mul_overflow(bytes, static_cast<uint64_t>(n), &bytes))
            fail(source, "its size overflows");
    }
    // Tested before allocating, so a header that claims a huge size costs no memory.
    if (bytes > max_decoded_bytes)
        fail(source, "its samples need " + text::of(bytes) + " bytes, more than the limit of " +
                         text::of(max_decoded_bytes));
    try {
        return zeroed_samples(bytes);
    } catch (const std::bad_alloc&) {
        fail(source, "its samples need " + text::of(bytes) + " bytes, more than memory allows");
    }
}

namespace {

// The format is told by the first bytes, never by the file name.
DecodedImage decode(const Source& source, const unsigned char* head, size_t head_size,
                    uint64_t max_decoded_bytes) {
    auto starts_with = [&](const char* magic, size_t n) {
        // The length goes first so that a short input is not matched against bytes it lacks. It is
        // passed explicitly because some signatures contain a zero byte, where a string comparison
        // would stop.
        return head_size >= n && std::memcmp(head, magic, n) == 0;
    };
    // Classic TIFF (`*`) and BigTIFF (`+`), each in little-endian (II) and big-endian (MM) form.
    if (starts_with("II*\0", 4) || starts_with("MM\0*", 4) || starts_with("II+\0", 4) ||
        starts_with("MM\0+", 4))
        return decode_tiff(source, max_decoded_bytes);
    if (starts_with("\x89PNG\r\n\x1a\n", 8)) return decode_with_qt(source, "png", max_decoded_bytes);
    if (starts_with("\xff\xd8\xff", 3)) return decode_with_qt(source, "jpeg", max_decoded_bytes);
    fail(source, head_size == 0 ? "the file is empty" : "it is not a TIFF, PNG or JPEG image");
}

}  // namespace
}  // namespace decoding

DecodedImage decode_image_file(const std::string& path, uint64_t max_decoded_bytes) {
    const decoding::Source source{path};
    std::error_code ec;
    // Checked separately because opening a directory for reading can succeed on some systems. With
    // the error code overload, a path that cannot be examined does not throw here and goes on to
    // the open below.
    if (std::filesystem::is_directory(path, ec)) decoding::fail(source, "it is a directory");
    std::ifstream file(path, std::ios::binary);
    if (!file) decoding::fail(source, std::strerror(errno));
    unsigned char head[8] = {};
    file.read(reinterpret_cast<char*>(head), sizeof head);
    // A file shorter than eight bytes sets the fail and end flags but not bad, so it passes on and
    // gcount gives its true length.
    if (file.bad()) decoding::fail(source, std::strerror(errno));
    return decoding::decode(source, head, static_cast<size_t>(file.gcount()), max_decoded_bytes);
}

DecodedImage decode_image_data(const std::byte* data, size_t size, const std::string& name,
                               uint64_t max_decoded_bytes) {
    // The Source only points at the caller's buffer, which must stay alive until decoding returns.
    const decoding::Source source{name, true, data, size};
    return decoding::decode(source, reinterpret_cast<const unsigned char*>(data), size, max_decoded_bytes);
}

}  // namespace tarnel
