#pragma once
// The detector back end: a TorchScript model file run on square tiles of a
// piece's image. Model contract: forward(image: [1, 3, h, w] float32 in 0..1)
// -> (boxes [N, 4] (x0, y0, x1, y1) in tile pixels, scores [N], labels [N]
// int64: 1 "OHC", 2 "IHC"). A model file is a program: open only trusted ones.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/roi.h"
#include "utils/image_array.h"

namespace at {
class Tensor;
}
namespace c10 {
struct IValue;
}

namespace tarnel::detector {

// One proposed cell in image pixels.
struct Proposal {
    std::array<double, 4> box;  // x0, y0, x1, y1
    double score;
    std::int64_t label;  // 1 "OHC", 2 "IHC"
    bool operator==(const Proposal&) const = default;
};

// Channels 0–2 left out of the input (set to zero) where true.
using ChannelMask = std::array<bool, 3>;

class Model {
public:
    // ValueError naming the file when it cannot be read as a TorchScript archive.
    static std::shared_ptr<const Model> load(const std::string& path);
    ~Model();

    const std::string& path() const { return _path; }

    // The proposals for one tile of `image` (cut to the image), in tile pixels;
    // the samples are divided by `scale` (input_scale of the image).
    // RuntimeError "model output: <what>" when the output breaks the contract
    // (boxes or scores not finite, a score outside 0…1, a label other than 1
    // or 2, sizes that do not agree); it is checked whole before anything is
    // returned. An error raised by the model's program is a RuntimeError
    // with its own message (`model_failure`), the whole text printed as a
    // diagnostic line.
    std::vector<Proposal> detect(const tarnel::ImageArray& image, const tarnel::PixelRect& tile,
                                 const ChannelMask& leave_out, double scale) const;
    // The module's forward alone on one input (platform/detector_steps.h).
    c10::IValue forward(const at::Tensor& input) const;

private:
    struct Impl;
    explicit Model(std::string path, std::unique_ptr<Impl> impl);
    std::string _path;
    std::unique_ptr<Impl> _impl;
};

// What a user is told of an error raised by the model's program, from the
// text LibTorch gives: the error's own message, all its lines, found past the
// TorchScript traceback and without its kind ("builtins.ValueError"); of a
// text without a traceback, the text from its first line that is not empty.
// Blank lines at the end are dropped; past six lines the rest is "…".
std::string model_failure(std::string_view text);

// The divisor of the model's input: 255 when the image's largest sample is at
// most 256, else 65536 (as the training sets divide).
double input_scale(const tarnel::ImageArray& image);

// The tile of a square, in whole pixels cut to the image.
tarnel::PixelRect tile_rect(const SquareTile& square, const tarnel::ImageArray& image);

// Proposals of the tile `rect`, in tile pixels, moved by its origin into
// image pixels and stored as boxes are: in rising order, clipped to the image.
// A box without width or height, or wholly outside the image, is dropped;
// the result is how many were.
std::size_t place_in_image(std::vector<Proposal>& found, const tarnel::PixelRect& rect,
                           const tarnel::ImageArray& image);

// What a run found: the proposals in image pixels, and how many of the
// model's proposals were dropped (outside the image or without area).
struct Detections {
    std::vector<Proposal> found;
    std::size_t dropped = 0;
};

// Runs the model on every square in order (the scale found once); each
// tile's proposals are placed in the image (`place_in_image`).
// `progress(done, total)` follows each tile; `stop`, when set, ends the run
// between tiles (what was found so far is returned).
Detections run_tiles(const Model& model, const tarnel::ImageArray& image, const std::vector<SquareTile>& squares,
                     const ChannelMask& leave_out, const std::function<void(int, int)>& progress = nullptr,
                     const std::atomic<bool>* stop = nullptr);

}  // namespace tarnel::detector
