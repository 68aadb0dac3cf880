/*
 * Cuts image tensors into overlapping windows one at a time, counts such windows in advance, and
 * cuts plain boxes out of trailing axes. The window sequence and the count share one planning
 * step, which clamps the caller's crop sizes in place, checks the arguments and fixes each axis's
 * step, so both work on the same grid. The sequence plans at its first request, then advances one
 * position per axis like an odometer. Box cuts go through a separate slicing helper, which also
 * serves to cut two tensors to a common size.
 */
#include "utils/cropping.h"

#include <ATen/ATen.h>

#include <initializer_list>
#include <string>

#include "utils/errors.h"
#include "utils/text_form.h"

using tarnel::AssertionError;
using tarnel::IndexError;
using tarnel::TypeError;
using tarnel::ValueError;
namespace text = tarnel::text;

namespace {

constexpr const char* axis_names[3] = {"x", "y", "z"};

// Beyond this magnitude 2 × overlap and crop − 2 × overlap would not fit in
// 64 bits; no image comes near it.
constexpr int64_t max_magnitude = int64_t(1) << 61;

// Chooses only the wording of the overlap failure; the checks are the same. With crop 4 and
// overlap 2, Crops ends in "4 - 4 = 0 < 4" and Count in "4 < 4".
enum class OverlapMessage { Count, Crops };

// Spatial axes only, in the order x, y, z: entry i belongs to axis i + 1 of the shape.
struct Grid {
    std::array<int64_t, 3> size, crop, step;
};

std::vector<int64_t> as_vector(at::IntArrayRef shape) { return {shape.begin(), shape.end()}; }

// Clamps the caller's crop sizes (writing each back at once), then checks the
// lengths, the overlaps and the sizes, in that order.
Grid plan_grid(at::IntArrayRef shape, std::vector<int64_t>& crop_size, const CropOverlap& overlap,
               OverlapMessage message) {
    for (size_t i = 0; i < crop_size.size(); ++i) {
        if (i + 1 >= shape.size())
            throw IndexError("crop size " + text::of(crop_size) + " has more entries than the shape " +
                             text::of(as_vector(shape)) + " has spatial axes");
        // Entries before a failing one stay clamped in the caller's list. As no crop exceeds its
        // axis afterwards, window_start cannot go below 0.
        if (!(crop_size[i] < shape[i + 1])) crop_size[i] = shape[i + 1];
    }

    auto shape_failure = [&] {
        return AssertionError("Image Shape must equal the shape of the crop.\n" + text::of(as_vector(shape)) +
                              ", " + text::of(crop_size) + (overlap ? text::of(*overlap) : "None"));
    };
    // An empty shape wraps to the largest size_t here and so fails as well.
    if (shape.size() - 1 != crop_size.size()) throw shape_failure();
    if (!overlap) throw TypeError("overlap must be three integers, not None");
    if (overlap->size() != crop_size.size() || overlap->size() != 3) throw shape_failure();

    Grid grid{};
    for (size_t i = 0; i < 3; ++i) {
        const int64_t n = shape[i + 1], c = crop_size[i], o = (*overlap)[i];
        // Must come before the doubling below, which could otherwise overflow.
        if (o > max_magnitude || o < -max_magnitude || c < -max_magnitude)
            throw ValueError("crop size " + text::of(c) + " and overlap " + text::of(o) + " along " +
                             axis_names[i] + " are out of range");
        // Passing this test makes the step c - 2 * o positive, which the division in
        // positions_along and the advance in Crops::next rely on.
        if (2 * o >= c) {
            std::string m = std::string("Overlap in ") + axis_names[i] +
                            " dimmension cannot be equal to or larger than crop size... ";
            if (message == OverlapMessage::Crops)
                m += text::of(c) + " - " + text::of(2 * o) + " = " + text::of(c - 2 * o) + " < " + text::of(c);
            else
                m += text::of(2 * o) + " < " + text::of(c);
            throw AssertionError(m);
        }
        // A negative overlap may let an empty or negative crop through the
        // check above; such windows hold nothing.
        if (n < 0) throw ValueError("image shape " + text::of(as_vector(shape)) + " has a negative size");
        // A crop of 0 passes only on an axis of length 0, which has no windows.
        if (c < 0 || (c == 0 && n > 0))
            throw ValueError("crop size along " + std::string(axis_names[i]) + " must be positive, not " +
                             text::of(c));
        grid.size[i] = n;
        grid.crop[i] = c;
        grid.step[i] = c - 2 * o;
    }
    return grid;
}

// The last window of an axis is moved back to end flush with the image.
int64_t window_start(int64_t position, int64_t crop, int64_t size) {
    // With size 10, crop 4 and step 2, the positions 0, 2, 4, 6, 8 start at 0, 2, 4, 6, 6:
    // position 8 would end at 12, so the last window repeats the one before.
    return position + crop <= size ? position : size - crop;
}

// Rounds size / step up: 10 and 3 give 4, for the positions 0, 3, 6, 9.
int64_t positions_along(int64_t size, int64_t step) { return size / step + (size % step != 0 ? 1 : 0); }

void check_defined(const at::Tensor& t, const char* what) {
    if (!t.defined()) throw ValueError(std::string(what) + " is an undefined tensor");
}

// Slices the last starts.size() axes of `img` from each start over each length.
at::Tensor crop_trailing(const at::Tensor& img, std::initializer_list<int64_t> starts,
                         std::initializer_list<int64_t> lengths) {
    check_defined(img, "img");
    const auto axes = static_cast<int64_t>(starts.size());
    if (img.dim() < axes)
        throw IndexError("too many indices for tensor of dimension " + text::of(img.dim()));
    at::Tensor out = img;
    for (int64_t i = 0; i < axes; ++i) {
        const int64_t start = starts.begin()[i], length = lengths.begin()[i];
        int64_t end;
        if (__builtin_add_overflow(start, length, &end))
            throw ValueError("box start " + text::of(start) + " plus size " + text::of(length) +
                             " does not fit in 64 bits");
        // Counts axes from the back: three starts use dims -3, -2, -1, and leading axes stay
        // whole.
        out = out.slice(i - axes, start, end);
    }
    return out;
}

}  // namespace

// Keeps the address of the caller's list, not a copy, so that the clamped sizes reach the caller
// at the first next().
Crops::Crops(at::Tensor image, std::vector<int64_t>& crop_size, CropOverlap overlap)
    : _image(std::move(image)), _crop_size(&crop_size), _overlap(std::move(overlap)) {}

std::optional<CropWindow> Crops::next() {
    if (_stage == Stage::Finished) return std::nullopt;
    if (_stage == Stage::Fresh) {
        _stage = Stage::Finished;  // stays so if a check fails
        check_defined(_image, "image");
        const Grid grid = plan_grid(_image.sizes(), *_crop_size, _overlap, OverlapMessage::Crops);
        _size = grid.size;
        _crop = grid.crop;
        _step = grid.step;
        _position = {0, 0, 0};
        for (int64_t n : _size)
            if (n == 0) return std::nullopt;
        _stage = Stage::Running;
    }
    if (_position[0] >= _size[0]) {
        _stage = Stage::Finished;
        return std::nullopt;
    }
    CropWindow item;
    at::Tensor window = _image;
    for (size_t i = 0; i < 3; ++i) {
        item.start[i] = window_start(_position[i], _crop[i], _size[i]);
        window = window.slice(static_cast<int64_t>(i) + 1, item.start[i], item.start[i] + _crop[i]);
    }
    item.window = window.unsqueeze(0);

    // z fastest, then y, then x.
    for (int i = 2; i >= 0; --i) {
        _position[i] += _step[i];
        // Axis 0 is not wrapped: its position running past the size is what the next call takes as
        // the end.
        if (i == 0 || _position[i] < _size[i]) break;
        _position[i] = 0;
    }
    return item;
}

Crops crops(at::Tensor image, std::vector<int64_t>& crop_size, CropOverlap overlap) {
    return Crops(std::move(image), crop_size, std::move(overlap));
}

int64_t get_total_num_crops(at::IntArrayRef image_shape, std::vector<int64_t>& crop_size,
                            const CropOverlap& overlap) {
    const Grid grid = plan_grid(image_shape, crop_size, overlap, OverlapMessage::Count);
    int64_t total = 1;
    // Spatial sizes of 10 with crop 4 and overlap 1 give 5 positions per axis, so 125 in all.
    for (size_t i = 0; i < 3; ++i)
        if (__builtin_mul_overflow(total, positions_along(grid.size[i], grid.step[i]), &total))
            throw ValueError("the number of crops of shape " + text::of(as_vector(image_shape)) +
                             " does not fit in 64 bits");
    return total;
}

at::Tensor _crop3d(const at::Tensor& img, int64_t x, int64_t y, int64_t z, int64_t w, int64_t h,
                   int64_t d) {
    return crop_trailing(img, {x, y, z}, {w, h, d});
}

at::Tensor _crop2d(const at::Tensor& img, int64_t x, int64_t y, int64_t w, int64_t h) {
    return crop_trailing(img, {x, y}, {w, h});
}

std::pair<at::Tensor, at::Tensor> crop_to_identical_size(const at::Tensor& a, const at::Tensor& b) {
    check_defined(a, "a");
    check_defined(b, "b");
    if (a.dim() < 3)
        throw tarnel::RuntimeError("Only supports tensors with minimum 3dimmensions and shape [..., X, Y, Z]");
    if (b.dim() < 3)
        throw IndexError("b has " + text::of(b.dim()) + " axes; its last three are needed");
    at::Tensor a_cut = _crop3d(a, 0, 0, 0, b.size(-3), b.size(-2), b.size(-1));
    // The first cut may leave a shorter than b, as slicing stops at the axis end; cutting b to
    // that result gives both the minimum. Lengths 6 and 8 become 6 and 6.
    at::Tensor b_cut = _crop3d(b, 0, 0, 0, a_cut.size(-3), a_cut.size(-2), a_cut.size(-1));
    return {a_cut, b_cut};
}
