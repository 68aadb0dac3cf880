/*
 * Builds an untrained two-convolution network and returns it as a module pointer.
 */
#include "platform/init_model.h"

#include <torch/nn/modules/activation.h>
#include <torch/nn/modules/container/sequential.h>
#include <torch/nn/modules/conv.h>

namespace tarnel::model {

std::shared_ptr<torch::nn::Module> init_model() {
    // Padding 1 offsets the 3x3 kernel, so height and width are kept.
    torch::nn::Sequential net(torch::nn::Conv2d(torch::nn::Conv2dOptions(3, 8, 3).padding(1)), torch::nn::ReLU(),
                              torch::nn::Conv2d(torch::nn::Conv2dOptions(8, 3, 1)));
    return net.ptr();
}

}  // namespace tarnel::model
