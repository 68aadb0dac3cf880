#pragma once
// Cutting image tensors [C, X, Y, Z] into overlapping windows, and boxes out of
// the trailing axes of any tensor. Windows and boxes are slices that share the
// tensor's storage.
#include <ATen/core/Tensor.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

// Per-axis margins (x, y, z); absent only through a caller's mistake.
using CropOverlap = std::optional<std::vector<int64_t>>;

// One window of `crops`: the image cut to [all channels, x..x+cx, y..y+cy,
// z..z+cz] with a leading axis of size 1, and its first voxel [x, y, z].
struct CropWindow {
    at::Tensor window;
    std::array<int64_t, 3> start;
};

// The lazy sequence of windows made by `crops`. Nothing is read or checked
// until the first window is requested; then the crop sizes are clamped to the
// image (and written back into the caller's list) and the checks run. Each
// request makes the next window, x outermost and z fastest. After the last
// window, or after a failed check, the sequence is finished.
// The caller's crop-size list must outlive the sequence.
class Crops {
public:
    Crops(at::Tensor image, std::vector<int64_t>& crop_size, CropOverlap overlap);

    // The next window, or nothing once the sequence is finished.
    std::optional<CropWindow> next();

    // Single-pass input range over the remaining windows.
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = CropWindow;
        using difference_type = std::ptrdiff_t;
        using reference = const CropWindow&;
        using pointer = const CropWindow*;

        iterator() = default;
        reference operator*() const { return *_current; }
        pointer operator->() const { return &*_current; }
        iterator& operator++() {
            _current = _owner->next();
            return *this;
        }
        void operator++(int) { ++*this; }
        friend bool operator==(const iterator& it, std::default_sentinel_t) { return !it._current; }

    private:
        friend class Crops;
        explicit iterator(Crops* owner) : _owner(owner), _current(owner->next()) {}
        Crops* _owner = nullptr;
        std::optional<CropWindow> _current;
    };
    iterator begin() { return iterator(this); }
    std::default_sentinel_t end() { return {}; }

private:
    enum class Stage { Fresh, Running, Finished };
    at::Tensor _image;
    std::vector<int64_t>* _crop_size;
    CropOverlap _overlap;
    Stage _stage = Stage::Fresh;
    std::array<int64_t, 3> _size{}, _crop{}, _step{}, _position{};
};

// Cuts `image` [C, X, Y, Z] into windows of `crop_size` voxels whose grid steps
// by crop − 2 × overlap; the last window of an axis is moved back to end flush
// with the image. AssertionError for a shape, crop-size or overlap of the wrong
// length or an overlap of half a crop or more; TypeError for an absent overlap;
// IndexError for more crop sizes than spatial axes. All raised at the first
// request.
Crops crops(at::Tensor image, std::vector<int64_t>& crop_size,
            CropOverlap overlap = std::vector<int64_t>{0, 0, 0});

// How many windows `crops` yields for an image of `image_shape` [C, X, Y, Z],
// repeated windows included. Clamps the caller's crop sizes like `crops`.
int64_t get_total_num_crops(at::IntArrayRef image_shape, std::vector<int64_t>& crop_size,
                            const CropOverlap& overlap);

// Cuts `a` and `b` to their common size in the last three axes, keeping the
// corner at index 0; leading axes are left alone. RuntimeError when `a` has
// fewer than three axes, IndexError when `b` has.
std::pair<at::Tensor, at::Tensor> crop_to_identical_size(const at::Tensor& a, const at::Tensor& b);

// `img` cut to [..., x..x+w, y..y+h, z..z+d] over its last three axes (and the
// 2-d form over its last two), with slicing's rules: an end past an axis is cut
// to it, a negative start counts from the end. IndexError for too few axes.
at::Tensor _crop3d(const at::Tensor& img, int64_t x, int64_t y, int64_t z, int64_t w, int64_t h,
                   int64_t d);
at::Tensor _crop2d(const at::Tensor& img, int64_t x, int64_t y, int64_t w, int64_t h);
