#include "utils/io.h"

#include <ATen/ATen.h>

#include "utils/errors.h"
#include "utils/image_decoder.h"

namespace {

at::ScalarType scalar_type(tarnel::SampleType type) {
    switch (type) {
        case tarnel::SampleType::UInt8: return at::kByte;
        case tarnel::SampleType::Int32: return at::kInt;
        case tarnel::SampleType::Float32: return at::kFloat;
    }
    return at::kByte;
}

}  // namespace

at::Tensor imread(const std::string& image_path, bool pin_memory) {
    // Pinned memory only exists with a CUDA device; say so before decoding.
    if (pin_memory && !at::hasCUDA())
        throw tarnel::RuntimeError("cannot pin the memory of '" + image_path + "': no CUDA device is available");

    tarnel::DecodedImage image = tarnel::decode_image_file(image_path);
    const auto& s = image.shape;
    // The tensor takes over the decoded samples rather than copying them.
    at::Tensor planes = at::from_blob(
        image.samples.get(), {s[0], s[1], s[2], s[3]},
        [](void* samples) { tarnel::FreeSamples()(static_cast<std::byte*>(samples)); },
        at::TensorOptions().dtype(scalar_type(image.type)));
    image.samples.release();

    // planes × rows × columns × samples  ->  samples × rows × columns × planes
    at::Tensor tensor = planes.permute({3, 1, 2, 0});
    if (tensor.size(0) > 3) tensor = tensor.narrow(0, 2, 1).clone();
    if (pin_memory) tensor = tensor.pin_memory();
    return tensor;
}
