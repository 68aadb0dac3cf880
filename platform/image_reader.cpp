#include "platform/image_reader.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "utils/image_decoder.h"

namespace tarnel::image_reader {
namespace {

// Channel c of the output takes sample `source[c]` of each pixel; -1 leaves it 0.
template <typename Out, typename In>
ImageArray to_rgb(DecodedImage& decoded, const std::array<int, 3>& source) {
    const std::int64_t rows = decoded.shape[1], cols = decoded.shape[2], samples = decoded.shape[3];
    if constexpr (std::is_same_v<Out, In>) {
        // One plane of three samples already in the output's type and order:
        // the decoded samples become the image, without a copy.
        if (decoded.shape[0] == 1 && samples == 3 && source == std::array<int, 3>{0, 1, 2})
            return ImageArray::from_memory(rows, cols, 3, dtype_of<Out>(), std::move(decoded.samples));
    }
    ImageArray out(rows, cols, 3, dtype_of<Out>());
    const In* in = reinterpret_cast<const In*>(decoded.samples.get());  // plane 0 comes first
    Out* dst = out.data<Out>();
    const std::size_t pixels = static_cast<std::size_t>(rows * cols);
    for (std::size_t p = 0; p < pixels; ++p, in += samples, dst += 3)
        for (int c = 0; c < 3; ++c)
            if (source[static_cast<std::size_t>(c)] >= 0) dst[c] = static_cast<Out>(in[source[static_cast<std::size_t>(c)]]);
    return out;
}

}  // namespace

ImageArray imread(const std::string& path) {
    DecodedImage decoded = decode_image_file(path);
    // Grey shows in all three channels; a second sample is green; samples
    // beyond the third (alpha, further stains) are not shown.
    const std::int64_t samples = decoded.shape[3];
    const std::array<int, 3> source = samples == 1   ? std::array<int, 3>{0, 0, 0}
                                      : samples == 2 ? std::array<int, 3>{0, 1, -1}
                                                     : std::array<int, 3>{0, 1, 2};
    switch (decoded.type) {
        case SampleType::UInt8:
            return to_rgb<std::uint8_t, std::uint8_t>(decoded, source);
        case SampleType::Int32:  // 16-bit samples, widened by the decoder
            return to_rgb<std::uint16_t, std::int32_t>(decoded, source);
        case SampleType::Float32:
            return to_rgb<float, float>(decoded, source);
    }
    throw ValueError("cannot read image '" + path + "': unsupported sample type");
}

}  // namespace tarnel::image_reader
