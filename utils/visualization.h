#pragma once
// Pictures of a training run's progress for the training log: planes of the
// input, mask, target and output laid out as one image grid.
#include <ATen/core/Tensor.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarnel::config {
class ConfigTree;
}

namespace visualization {

// Where image summaries go.
class LogWriter {
public:
    virtual ~LogWriter() = default;
    // `image` is a float tensor of three axes read in the order `dataformats`
    // names them ("CWH": channel, width, height), values 0 to 1.
    virtual void add_image(const std::string& tag, const at::Tensor& image, std::int64_t step,
                           const std::string& dataformats) = 0;
};

// Writes each summary as <logdir>/<tag>/<step>.png. ValueError for a tag that
// would leave the log directory.
class PngLogWriter : public LogWriter {
public:
    explicit PngLogWriter(std::string logdir) : _logdir(std::move(logdir)) {}
    void add_image(const std::string& tag, const at::Tensor& image, std::int64_t step,
                   const std::string& dataformats) override;

private:
    std::string _logdir;
};

// Lays equally sized [C, X, Y] tiles out as one [C, ·, ·] image, `nrow` tiles
// per grid row, `padding` pixels of `pad_value` around each; with
// `scale_each`, every tile is first rescaled to 0–1 by its own minimum and
// maximum (a constant tile becomes zeros).
at::Tensor make_grid(const std::vector<at::Tensor>& tiles, std::int64_t nrow = 2, std::int64_t padding = 2,
                     double pad_value = 0.0, bool scale_each = true);

// One progress picture of batch element 0 at plane 7: input and mask, then the
// target and output channels that TRAIN.TARGET selects ("lsd", "affinities",
// "mtlsd"; otherwise every target channel beside its output). `cfg` may be null.
void write_progress(LogWriter& writer, const std::string& tag, std::int64_t epoch, const at::Tensor& images,
                    const at::Tensor& masks, const at::Tensor& target, const at::Tensor& out,
                    const tarnel::config::ConfigTree* cfg = nullptr);

}  // namespace visualization
