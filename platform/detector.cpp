/*
 * Runs a TorchScript module over square tiles of an image and gathers checked proposals in image
 * pixels. run_tiles settles one scale for the whole image, cuts each square to whole pixels and
 * hands the rectangle to Model::detect, which builds the input tensor, runs the module and reads
 * its output. The proposals come back in tile pixels, and place_in_image moves them by the origin
 * of the same rectangle. Proposals of overlapping tiles are appended as they come, without
 * merging.
 */
#include "platform/detector.h"

#include <torch/script.h>

#include "platform/detector_steps.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <limits>
#include <string_view>
#include <vector>

#include "utils/errors.h"
#include "utils/text_form.h"

namespace tarnel::detector {

// Defined here so that detector.h needs no TorchScript header. The destructor is defaulted below
// for the same reason: unique_ptr can delete Impl only where the type is complete.
struct Model::Impl {
    torch::jit::script::Module module;
};

Model::Model(std::string path, std::unique_ptr<Impl> impl) : _path(std::move(path)), _impl(std::move(impl)) {}
Model::~Model() = default;

std::shared_ptr<const Model> Model::load(const std::string& path) {
    auto impl = std::make_unique<Impl>();
    try {
        // The weights are placed on the CPU whatever device they were saved from, matching the CPU
        // tensors of tile_input. eval() puts layers such as dropout and batch normalisation into
        // their inference behaviour.
        impl->module = torch::jit::load(path, torch::kCPU);
        impl->module.eval();
    } catch (const std::exception& e) {
        throw ValueError("cannot load the model file " + path + ": it is not a readable model archive");
    }
    // make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<const Model>(new Model(path, std::move(impl)));
}

// The whole image decides, so a dark tile is divided like its bright neighbours. A largest sample
// of 256 still gives 255, while 257 gives 65536; an image without samples gives 255.
double input_scale(const tarnel::ImageArray& image) {
    return image.visit([&](const auto* samples) {
        double m = -std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < image.size(); ++i) {
            const double v = static_cast<double>(samples[i]);
            // std::max would pass over a NaN, because comparisons with it are false, so this case
            // is decided before it.
            if (std::isnan(v)) return 65536.0;
            m = std::max(m, v);
        }
        return m <= 256.0 ? 255.0 : 65536.0;
    });
}

tarnel::PixelRect tile_rect(const SquareTile& square, const tarnel::ImageArray& image) {
    // Both edges are rounded down, so squares that share an edge share a pixel border: x = 10.6
    // with w = 20 covers columns 10 up to 30, and a neighbour at 30.6 starts at 30.
    const auto floor_of = [](double v) { return static_cast<std::int64_t>(std::floor(v)); };
    return image.clip({floor_of(square.y), floor_of(square.y + square.h), floor_of(square.x), floor_of(square.x + square.w)});
}

at::Tensor tile_input(const tarnel::ImageArray& image, const tarnel::PixelRect& rect, const ChannelMask& leave_out,
                      double scale) {
    const std::int64_t h = rect.rows(), w = rect.cols(), channels = image.channels();
    // Every plane written here, none filled twice: a zero fill by LibTorch
    // would be one more parallel region per tile.
    at::Tensor input = at::empty({1, 3, h, w}, at::kFloat);
    float* out = input.data_ptr<float>();
    image.visit([&](const auto* samples) {
        for (std::int64_t c = 0; c < 3; ++c) {
            float* plane = out + c * h * w;
            // The channel count is also tested, so an image with two channels gets a zero third
            // plane and no sample beyond a pixel is read.
            if (c >= channels || leave_out[static_cast<std::size_t>(c)]) {
                std::fill(plane, plane + h * w, 0.0f);
                continue;
            }
            for (std::int64_t r = 0; r < h; ++r) {
                // The image keeps the channels of a pixel side by side, while the tensor wants one
                // plane per channel. The row pointer starts at channel c of the first column, and
                // steps of `channels` stay on that channel.
                const auto* row = samples + image.offset(rect.row0 + r, rect.col0, c);
                for (std::int64_t k = 0; k < w; ++k)
                    plane[r * w + k] = static_cast<float>(static_cast<double>(row[k * channels]) / scale);
            }
        }
    });
    return input;
}

namespace {
[[noreturn]] void broken(const std::string& what) { throw RuntimeError("model output: " + what); }
}  // namespace

std::vector<Proposal> read_output(const c10::IValue& output) {
    if (!output.isTuple()) broken("not a tuple of three tensors");
    const auto& items = output.toTupleRef().elements();
    if (items.size() != 3 || !items[0].isTensor() || !items[1].isTensor() || !items[2].isTensor())
        broken("not a tuple of three tensors");
    // Double values in contiguous memory let the loop at the end walk raw pointers, with box i at
    // 4 * i. That loop relies on the shape checks that follow, so they must stay ahead of it.
    const at::Tensor boxes = items[0].toTensor().to(at::kDouble).contiguous();
    const at::Tensor scores = items[1].toTensor().to(at::kDouble).contiguous();
    const at::Tensor labels_in = items[2].toTensor();
    if (boxes.dim() != 2 || boxes.size(1) != 4) broken("boxes must be N x 4");
    const std::int64_t n = boxes.size(0);
    if (scores.dim() != 1 || scores.size(0) != n) broken("scores must hold one value per box");
    if (labels_in.dim() != 1 || labels_in.size(0) != n) broken("labels must hold one value per box");
    // Must precede the conversion to integers, which would cut a label of 1.7 down to a valid 1.
    if (at::isFloatingType(labels_in.scalar_type())) broken("labels must be integers");
    const at::Tensor labels = labels_in.to(at::kLong).contiguous();
    // all() is true for an empty tensor, so an output with no boxes passes these checks and gives
    // an empty list.
    if (!at::isfinite(boxes).all().item<bool>()) broken("boxes must be finite");
    if (!at::isfinite(scores).all().item<bool>()) broken("scores must be finite");
    if (!scores.ge(0.0).logical_and(scores.le(1.0)).all().item<bool>()) broken("scores must be from 0 to 1");
    if (!(labels.eq(1).logical_or(labels.eq(2))).all().item<bool>()) broken("labels must be 1 or 2");
    std::vector<Proposal> out;
    out.reserve(static_cast<std::size_t>(n));
    const double* b = boxes.data_ptr<double>();
    const double* s = scores.data_ptr<double>();
    const std::int64_t* l = labels.data_ptr<std::int64_t>();
    for (std::int64_t i = 0; i < n; ++i) out.push_back({{b[4 * i], b[4 * i + 1], b[4 * i + 2], b[4 * i + 3]}, s[i], l[i]});
    return out;
}

std::string model_failure(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
        // Without a further newline find gives npos, and the minimum then takes the line to the
        // end of the text.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    // Past the traceback's last marked line, its source lines are indented;
    // the first line that is not holds the error's kind and message, and the
    // message runs on to the end of the text.
    std::size_t first = 0;
    // Later matches overwrite earlier ones, so with several marked lines the search goes on after
    // the last. Without a mark `first` stays 0, and only empty lines are skipped below.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find("<--- HERE") != std::string_view::npos) first = i + 1;
    const bool traceback = first > 0;
    while (first < lines.size() &&
           (lines[first].empty() || (traceback && (lines[first].front() == ' ' || lines[first].front() == '\t'))))
        ++first;
    std::size_t last = lines.size();
    while (last > first && lines[last - 1].find_first_not_of(" \t\r") == std::string_view::npos) --last;
    if (first == last) return "the model's program stopped without a message";
    if (traceback) {
        // "builtins.ValueError: …": the kind is the program's, the rest its message.
        std::string_view& line = lines[first];
        // The prefix goes only if it looks like a dotted name: "builtins.ValueError: bad size"
        // becomes "bad size", but "in layer 3: bad size" stays whole because of its spaces.
        const std::size_t colon = line.find(": ");
        if (colon != std::string_view::npos &&
            std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }))
            line.remove_prefix(colon + 2);
    }
    // A message box holds a few lines; the diagnostic output has them all.
    constexpr std::size_t kShownLines = 6;
    std::string shown;
    for (std::size_t i = first; i < last && i < first + kShownLines; ++i) {
        if (i > first) shown += '\n';
        shown += lines[i];
    }
    if (last - first > kShownLines) shown += "\n…";
    return shown;
}

c10::IValue Model::forward(const at::Tensor& input) const {
    const auto failed = [&](const std::string& text) {
        std::cout << "the model " << _path << " failed:\n" << text << std::endl;
        return RuntimeError(model_failure(text));
    };
    try {
        return _impl->module.forward({input});
    } catch (const c10::Error& e) {
        throw failed(e.what_without_backtrace());
    } catch (const std::exception& e) {
        throw failed(e.what());
    }
}

std::vector<Proposal> Model::detect(const tarnel::ImageArray& image, const tarnel::PixelRect& tile,
                                    const ChannelMask& leave_out, double scale) const {
    // Returned boxes count from the corner of this clipped rectangle, not of `tile`. A caller that
    // moves them into the image needs the clipped origin, as run_tiles has from tile_rect.
    const tarnel::PixelRect rect = image.clip(tile);
    if (rect.empty()) return {};
    const at::Tensor input = tile_input(image, rect, leave_out, scale);
    // Switches off gradient recording until the function returns, which saves time and memory in
    // the forward pass.
    c10::InferenceMode inference;
    return read_output(forward(input));
}

std::size_t place_in_image(std::vector<Proposal>& found, const tarnel::PixelRect& rect,
                           const tarnel::ImageArray& image) {
    const double cols = static_cast<double>(image.cols()), rows = static_cast<double>(image.rows());
    const double dx = static_cast<double>(rect.col0), dy = static_cast<double>(rect.row0);
    std::size_t kept = 0;
    // Kept proposals are packed to the front of the same vector. `kept` never passes the one being
    // read, so unread proposals are not overwritten.
    for (const Proposal& p : found) {
        const auto box = rising_box(std::array<double, 4>{p.box[0] + dx, p.box[1] + dy, p.box[2] + dx, p.box[3] + dy});
        if (!box_meets_image(box, cols, rows)) continue;
        // With col0 = 100, a box from x = 10 to 30 lies at 110 to 130, and an image 120 columns
        // wide cuts it to 110 to 120.
        found[kept++] = {{std::max(box[0], 0.0), std::max(box[1], 0.0), std::min(box[2], cols), std::min(box[3], rows)},
                         p.score, p.label};
    }
    const std::size_t dropped = found.size() - kept;
    found.resize(kept);
    return dropped;
}

Detections run_tiles(const Model& model, const tarnel::ImageArray& image, const std::vector<SquareTile>& squares,
                     const ChannelMask& leave_out, const std::function<void(int, int)>& progress,
                     const std::atomic<bool>* stop) {
    Detections out;
    const int total = static_cast<int>(squares.size());
    const double scale = input_scale(image);
    for (int i = 0; i < total; ++i) {
        // Tested only before a tile, so a request made during a forward pass takes effect once
        // that tile is finished and reported.
        if (stop && stop->load()) break;
        const tarnel::PixelRect rect = tile_rect(squares[static_cast<std::size_t>(i)], image);
        std::vector<Proposal> tile = model.detect(image, rect, leave_out, scale);
        out.dropped += place_in_image(tile, rect, image);
        out.found.insert(out.found.end(), tile.begin(), tile.end());
        if (progress) progress(i + 1, total);
    }
    return out;
}

}  // namespace tarnel::detector
