#pragma once
// The detector's model back end as far as training needs it: a new, untrained
// network.
#include <memory>

namespace torch::nn {
class Module;
}

namespace tarnel::model {

// A small untrained convolutional network for three-channel images.
std::shared_ptr<torch::nn::Module> init_model();

}  // namespace tarnel::model
