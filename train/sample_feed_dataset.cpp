// The training set read from saved annotation documents.
#include <ATen/ATen.h>
#include <c10/util/Half.h>
#include <c10/core/GradMode.h>

#include <QString>
#include <array>
#include <cmath>
#include <limits>

#include "state/cell.h"
#include "state/cochlea.h"
#include "state/load.h"
#include "state/piece.h"
#include "train/sample_feed.h"
#include "utils/errors.h"
#include "utils/text_form.h"

namespace sample_feed {

namespace {

// The same error kind with the file named in front of its message.
[[noreturn]] void rethrow_naming(const tarnel::Error& e, const std::string& path) {
    // The message is built before the kind is looked at, so every branch throws the same text, for
    // example "a.json: no such file".
    const std::string message = path + ": " + e.what();
    const std::string kind = e.kind();
    if (kind == "KeyError") throw tarnel::KeyError(message);
    if (kind == "TypeError") throw tarnel::TypeError(message);
    if (kind == "IndexError") throw tarnel::IndexError(message);
    if (kind == "AssertionError") throw tarnel::AssertionError(message);
    if (kind == "RuntimeError") throw tarnel::RuntimeError(message);
    // ValueError itself ends here, and so does a kind with no branch above: a new error kind needs
    // its own line to keep its type through this function.
    throw tarnel::ValueError(message);
}

// The divisor of an image: 255 when its largest sample is at most 256, else
// 65536. A NaN sample makes the maximum NaN, which is not at most 256.
template <typename T>
double image_scale(const T* samples, std::size_t count) {
    if (count == 0) return 255.0;
    double m = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < count; ++i) {
        const double v = static_cast<double>(samples[i]);
        // A comparison with NaN is false, so the maximum below would silently pass over it; the
        // early return makes one NaN decide the scale.
        if (std::isnan(v)) return 65536.0;
        if (v > m) m = v;
    }
    // The limit is 256 but the divisor 255: a largest sample of 256 gives about 1.004, while 257
    // switches to 65536 and gives about 0.004.
    return m <= 256.0 ? 255.0 : 65536.0;
}

// v / scale as the tensor library turns a double into a half: through float.
inline c10::Half to_half(double v, double scale) { return c10::Half(static_cast<float>(v / scale)); }

// Copies the samples, divided by `scale`, into `out` (half, `count` of them):
// channel first (the interleaved channel c goes to plane c) when `planar`,
// else in the image's own order. Integer samples go through a table.
template <typename T>
void convert(const T* samples, std::int64_t pixels, std::int64_t channels, double scale, bool planar, c10::Half* out) {
    // Holds the two copy orders once; the caller passes in how one sample becomes a half, by table
    // or by division.
    auto write = [&](auto&& half_of) {
        if (!planar) {
            const std::int64_t count = pixels * channels;
            for (std::int64_t i = 0; i < count; ++i) out[i] = half_of(samples[i]);
            return;
        }
        for (std::int64_t c = 0; c < channels; ++c) {
            c10::Half* plane = out + c * pixels;
            const T* source = samples + c;
            // With 3 pixels of 2 channels, the samples a0 b0 a1 b1 a2 b2 come out as a0 a1 a2 b0
            // b1 b2.
            for (std::int64_t p = 0; p < pixels; ++p) plane[p] = half_of(source[p * channels]);
        }
    };
    if constexpr (std::is_integral_v<T>) {
        // One entry for each value from 0 to the type's maximum, 256 for unsigned 8-bit samples,
        // so the division runs once per possible value and not once per pixel. The sample itself
        // is the index, which requires it to be non-negative.
        std::vector<c10::Half> table(std::size_t(std::numeric_limits<T>::max()) + 1);
        for (std::size_t v = 0; v < table.size(); ++v) table[v] = to_half(static_cast<double>(v), scale);
        write([&](T v) { return table[v]; });
    } else {
        write([&](T v) { return to_half(static_cast<double>(v), scale); });
    }
}

}  // namespace

// The tensor is allocated uninitialised, and convert fills all rows * cols * channels elements.
// The scale is taken over the whole image, not per channel, so the channels keep their relative
// brightness.
at::Tensor stored_image(const tarnel::ImageArray& image) {
    const std::int64_t rows = image.rows(), cols = image.cols(), channels = image.channels();
    const bool planar = channels <= 3;
    at::Tensor t = planar ? at::empty({channels, rows, cols}, at::kHalf) : at::empty({rows, cols, channels}, at::kHalf);
    image.visit([&](const auto* samples) {
        const double scale = image_scale(samples, image.size());
        convert(samples, rows * cols, channels, scale, planar, t.data_ptr<c10::Half>());
    });
    return t;
}

// Loads each file, then adds one entry per kept piece to image, boxes, labels and _sources
// together. Entry k of all four describes the same piece, and the item methods rely on that, so a
// change to one list must be made to the others.
dataset::dataset(std::vector<std::string> files_, Transform transforms_, std::int64_t sample_per_image_,
                 std::string device_, Metadata metadata_)
    : files(std::move(files_)),
      transforms(std::move(transforms_)),
      device(std::move(device_)),
      sample_per_image(sample_per_image_),
      _metadata(std::move(metadata_)) {
    if (sample_per_image < 0)
        throw tarnel::ValueError("sample_per_image must be 0 or more, not " + tarnel::text::of(sample_per_image));
    for (const std::string& path : files) {
        std::shared_ptr<Cochlea> cochlea;
        try {
            auto loaded = load_tarnel_file(QString::fromStdString(path));
            // Thrown inside the try block so that the handler below puts the path in front of it
            // as well.
            if (!loaded) throw tarnel::RuntimeError("no such file");
            cochlea = loaded->cochlea;
        } catch (const tarnel::Error& e) {
            rethrow_naming(e, path);
        }
        for (const auto& [piece_id, child] : cochlea->children) {
            auto piece = std::dynamic_pointer_cast<Piece>(child);
            // Children that are not pieces, and pieces without an image, are passed over without
            // an error.
            if (!piece || piece->image.empty()) continue;
            std::vector<float> rows;
            std::vector<std::int64_t> kinds;
            for (const auto& [cell_id, item] : piece->children) {
                auto cell = std::dynamic_pointer_cast<Cell>(item);
                if (!cell) continue;
                std::array<float, 4> box{};
                for (std::size_t k = 0; k < 4; ++k) {
                    // A box that is too short yields NaN here instead of a read past its end. A
                    // wrong length is already rejected at k = 0, so five numbers fail as surely as
                    // three.
                    const double v = k < cell->bbox.size() ? cell->bbox[k] : std::nan("");
                    if (cell->bbox.size() != 4 || !std::isfinite(v))
                        throw tarnel::ValueError(path + ": piece " + tarnel::text::of(piece_id) + ": cell " +
                                                 tarnel::text::of(cell_id) + " has a box that is not four finite numbers");
                    box[k] = static_cast<float>(v);
                }
                // Boxes lie end to end, four floats per cell, in the same order as kinds: row j of
                // the boxes tensor belongs to label j.
                rows.insert(rows.end(), box.begin(), box.end());
                kinds.push_back(cell->type == "OHC" ? 1 : 2);
            }
            if (kinds.empty()) continue;
            const auto n = static_cast<std::int64_t>(kinds.size());
            image.push_back(stored_image(piece->image));
            // from_blob only borrows the vector's memory, which is gone at the end of this
            // iteration; clone gives the tensor storage of its own. The same holds for the labels.
            boxes.push_back(at::from_blob(rows.data(), {n, 4}, at::kFloat).clone());
            labels.push_back(at::from_blob(kinds.data(), {n}, at::kLong).clone());
            _sources.push_back(path);
        }
    }
}

// Every image counts sample_per_image times: 3 images at 4 samples each make 12 items.
std::int64_t dataset::size() const { return static_cast<std::int64_t>(image.size()) * sample_per_image; }

// Maps an item to its image; neighbouring items share one. With 3 images at 4 samples each, item 7
// gives image 1, and item 12 gives 3, which is out of range. Zero has to be tested before the
// division, and negative items are refused, not counted from the end.
std::size_t dataset::_image_number(std::int64_t item) const {
    if (sample_per_image == 0) throw tarnel::ZeroDivisionError("integer division or modulo by zero");
    if (item < 0) throw tarnel::IndexError("list index out of range");
    const auto k = static_cast<std::size_t>(item / sample_per_image);
    if (k >= image.size()) throw tarnel::IndexError("list index out of range");
    return k;
}

Sample dataset::get(std::int64_t item) const {
    const std::size_t k = _image_number(item);
    // Gradient recording stays off until the return, so the transforms run without it too.
    c10::NoGradGuard no_grad;
    Sample sample;
    // squeeze drops the last axis only when its length is 1, so a [3, 512, 512] image keeps its
    // shape. The result is a view of the stored pixels, and a transform that writes into it in
    // place would change the training set.
    sample.insert_or_assign("image", image[k].squeeze(-1));
    sample.insert_or_assign("boxes", boxes[k]);
    sample.insert_or_assign("labels", labels[k]);
    c10::NoGradGuard inner;
    return transforms ? transforms(std::move(sample)) : sample;
}

std::string dataset::get_file_at_index(std::int64_t item) const { return _sources[_image_number(item)]; }

at::Tensor dataset::get_labels_at_index(std::int64_t item) const { return labels[_image_number(item)]; }

dataset& dataset::to(const std::string& device_) {
    device = device_;
    const at::Device target(device_);
    for (auto* list : {&image, &boxes, &labels}) {
        // The new list is built aside and replaces the old one only when complete, so a transfer
        // that fails partway leaves that list as it was. Until then both copies take up memory.
        std::vector<at::Tensor> moved;
        moved.reserve(list->size());
        for (const auto& t : *list) moved.push_back(t.to(target));
        *list = std::move(moved);
    }
    return *this;
}

dataset& dataset::cuda() {
    device = "cuda:0";
    return to("cuda:0");
}

dataset& dataset::cpu() {
    device = "cpu";
    return to("cpu");
}

// The two counts can differ: files counts the paths given, images the pieces kept from them.
std::string dataset::text_form() const {
    return "dataset(files=" + tarnel::text::of(static_cast<std::int64_t>(files.size())) +
           ", images=" + tarnel::text::of(static_cast<std::int64_t>(image.size())) + ")";
}

}  // namespace sample_feed
