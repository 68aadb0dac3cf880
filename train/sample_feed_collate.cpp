// Batch collation and the preparation of one image for the detector.
#include <ATen/ATen.h>

#include "train/sample_feed.h"
#include "utils/errors.h"
#include "utils/text_form.h"

namespace sample_feed {

std::pair<std::vector<at::Tensor>, std::vector<Sample>&> colate(std::vector<Sample>& data_dict) {
    std::vector<at::Tensor> images;
    images.reserve(data_dict.size());
    for (Sample& sample : data_dict) images.push_back(sample.pop("image").squeeze(-1));
    return {std::move(images), data_dict};
}

at::Tensor dataset::prepare_image(const at::Tensor& image, const std::string& device) {
    if (image.dim() != 3)
        throw tarnel::ValueError("an image of three axes (channels, x, y) is needed, not " +
                                 tarnel::text::of(static_cast<std::int64_t>(image.dim())));
    const at::Device target(device);
    // Divide a float32 copy: dividing in the image's own type would truncate
    // integer samples and would rewrite the caller's (or a training set's) pixels.
    at::Tensor t = image.to(at::kFloat, /*non_blocking=*/false, /*copy=*/true);
    const std::int64_t c = t.size(0);
    for (std::int64_t i = 0; i < c; ++i) {
        at::Tensor channel = t[i];
        at::Tensor m = channel.max();
        if (m.item<float>() == 0.0f) continue;  // divided by 1
        channel.div_(m);
    }
    if (c < 3) t = at::cat({at::zeros({1, t.size(1), t.size(2)}, t.options()), t}, 0);
    return t.to(target, at::kFloat);
}

}  // namespace sample_feed
