#pragma once
// Decoding of image files into plain sample arrays, without tensors: TIFF
// through libtiff (multi-page, 8/16-bit unsigned or 32-bit float samples, 1 to
// 4 samples per pixel, strips or tiles, either planar layout), PNG and JPEG
// through Qt. Every failure is a tarnel::ValueError saying which file and why.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "utils/sample_memory.h"

namespace tarnel {

// Element type of the decoded samples. 16-bit unsigned samples are widened to
// Int32 (values unchanged) because the tensor library has no unsigned 16-bit
// type.
enum class SampleType { UInt8, Int32, Float32 };

size_t sample_bytes(SampleType type);

struct DecodedImage {
    // planes × rows × columns × samples, row-major. A single picture has one
    // plane; a grey picture has one sample per pixel.
    std::array<int64_t, 4> shape{};
    SampleType type = SampleType::UInt8;
    SampleMemory samples;  // shape product × sample_bytes(type)
};

// Refuses images whose decoded samples would exceed this many bytes: beyond it
// a file's header is lying or the machine cannot hold the image anyway.
inline constexpr uint64_t default_max_decoded_bytes = uint64_t(16) << 30;

DecodedImage decode_image_file(const std::string& path,
                               uint64_t max_decoded_bytes = default_max_decoded_bytes);

// The same for an image held in memory; `name` only appears in messages.
DecodedImage decode_image_data(const std::byte* data, size_t size, const std::string& name,
                               uint64_t max_decoded_bytes = default_max_decoded_bytes);

}  // namespace tarnel
