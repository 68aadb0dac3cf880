#pragma once
// Image samples exactly as read: rows × columns × channels, channel last,
// row-major and contiguous, in their own element type. LibTorch has no 16-bit
// unsigned type, so images live in this small tagged array instead.
//
// Display scale: samples are shown on one 0–255 scale that the display, the
// histograms and the adjustment panel share. 8-bit samples are their own
// display levels; where the samples of other types sit on it is decided by
// tarnel::imaging::display_top (platform/imaging.h). Values outside the scale
// saturate, NaN shows as 0.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <cstring>
#include <type_traits>
#include <vector>

#include "utils/errors.h"
#include "utils/sample_memory.h"
#include "utils/text_form.h"

namespace tarnel {

enum class DType { uint8, uint16, float32, float64 };

// The numpy-style name: "uint8", "uint16", "float32", "float64".
const char* dtype_name(DType dtype);
// The element type of a numpy-style name; ValueError for any other name.
DType dtype_from_name(std::string_view name);
std::size_t dtype_size(DType dtype);

template <typename T>
constexpr DType dtype_of() {
    if constexpr (std::is_same_v<T, std::uint8_t>) return DType::uint8;
    else if constexpr (std::is_same_v<T, std::uint16_t>) return DType::uint16;
    else if constexpr (std::is_same_v<T, float>) return DType::float32;
    else {
        static_assert(std::is_same_v<T, double>, "unsupported image element type");
        return DType::float64;
    }
}

// A display-scale value as one 8-bit display level: fraction dropped, values
// outside 0–255 saturate, NaN gives 0.
inline std::uint8_t display_level(double v) {
    if (!(v > 0.0)) return 0;  // also NaN
    if (v >= 255.0) return 255;
    return static_cast<std::uint8_t>(v);
}

// A half-open block of rows and columns, all channels.
struct PixelRect {
    std::int64_t row0 = 0, row1 = 0, col0 = 0, col1 = 0;
    std::int64_t rows() const { return row1 > row0 ? row1 - row0 : 0; }
    std::int64_t cols() const { return col1 > col0 ? col1 - col0 : 0; }
    bool empty() const { return rows() == 0 || cols() == 0; }
    bool operator==(const PixelRect&) const = default;
};

// Copies `bytes` bytes from `src` to `dst`, a large block in bands side by
// side: such a copy is bound by the first touches of fresh pages, which
// threads take in parallel. The bands run on the calling thread and on idle
// threads of Qt's global pool (tarnel::side_by_side), so a copy makes no
// thread, which would wait while the system's loader maps a library; every
// band is done before it returns.
void copy_bytes(std::byte* dst, const std::byte* src, std::size_t bytes);

class ImageArray {
public:
    ImageArray() = default;
    // Zero-filled. ValueError for a negative size.
    ImageArray(std::int64_t rows, std::int64_t cols, std::int64_t channels, DType dtype);
    ImageArray(const ImageArray& other);
    ImageArray& operator=(const ImageArray& other);
    ImageArray(ImageArray&&) noexcept = default;
    ImageArray& operator=(ImageArray&&) noexcept = default;

    // `values` (rows × cols × channels of them, row-major) as the samples.
    template <typename T>
    static ImageArray from_values(std::int64_t rows, std::int64_t cols, std::int64_t channels,
                                  const std::vector<T>& values) {
        ImageArray a(rows, cols, channels, dtype_of<T>());
        if (values.size() != a.size())
            throw ValueError("an image of " + text::of(rows) + " x " + text::of(cols) + " x " +
                             text::of(channels) + " needs " + text::of(a.size()) + " values, not " +
                             text::of(values.size()));
        if (!values.empty()) std::memcpy(a.data_.get(), values.data(), a.nbytes());
        return a;
    }

    // Takes over `samples`, rows × cols × channels of `dtype` in row-major
    // order, without copying them (a decoder's output becomes the image).
    static ImageArray from_memory(std::int64_t rows, std::int64_t cols, std::int64_t channels, DType dtype,
                                  SampleMemory samples);

    std::int64_t rows() const { return rows_; }
    std::int64_t cols() const { return cols_; }
    std::int64_t channels() const { return channels_; }
    std::size_t size() const { return static_cast<std::size_t>(rows_ * cols_ * channels_); }
    bool empty() const { return size() == 0; }
    DType dtype() const { return dtype_; }
    const char* dtype_name() const { return tarnel::dtype_name(dtype()); }
    std::size_t nbytes() const { return size() * dtype_size(dtype()); }

    // The raw element bytes in row-major order, in the machine's byte order.
    const std::byte* bytes() const { return data_.get(); }
    std::byte* bytes() { return data_.get(); }

    // Typed access; TypeError when T is not the element type.
    template <typename T>
    T* data() {
        if (dtype_of<T>() == dtype_) return reinterpret_cast<T*>(data_.get());
        throw TypeError(std::string("image holds ") + dtype_name() + " samples, not " +
                        tarnel::dtype_name(dtype_of<T>()));
    }
    template <typename T>
    const T* data() const {
        return const_cast<ImageArray*>(this)->data<T>();
    }

    // Calls f with a typed pointer to the samples (const T* or T*).
    template <typename F>
    decltype(auto) visit(F&& f) const {
        switch (dtype_) {
            case DType::uint16: return f(data<std::uint16_t>());
            case DType::float32: return f(data<float>());
            case DType::float64: return f(data<double>());
            case DType::uint8: break;
        }
        return f(data<std::uint8_t>());
    }
    template <typename F>
    decltype(auto) visit(F&& f) {
        switch (dtype_) {
            case DType::uint16: return f(data<std::uint16_t>());
            case DType::float32: return f(data<float>());
            case DType::float64: return f(data<double>());
            case DType::uint8: break;
        }
        return f(data<std::uint8_t>());
    }

    std::size_t offset(std::int64_t r, std::int64_t c, std::int64_t ch) const {
        return static_cast<std::size_t>((r * cols_ + c) * channels_ + ch);
    }
    // One sample as a double; IndexError outside the array.
    double get(std::int64_t r, std::int64_t c, std::int64_t ch) const;
    // Stores v converted to the element type (fraction dropped toward zero
    // for integers, saturated to the type's range, NaN as 0); IndexError outside.
    void set(std::int64_t r, std::int64_t c, std::int64_t ch, double v);

    // `rect` cut to the array's rows and columns.
    PixelRect clip(PixelRect rect) const;
    // A copy of the block `rect` (cut to the array), all channels.
    ImageArray block(const PixelRect& rect) const;
    // Writes `source` (same element type and channel count) with its first
    // sample at (row, col); the part that falls outside this array is left out.
    void put_block(std::int64_t row, std::int64_t col, const ImageArray& source);

    // Same shape, element type and bytes.
    friend bool operator==(const ImageArray& a, const ImageArray& b);

private:
    void set_shape(std::int64_t rows, std::int64_t cols, std::int64_t channels);
    void check_index(std::int64_t r, std::int64_t c, std::int64_t ch) const;

    SampleMemory data_;  // none for an image that was never given a size
    DType dtype_ = DType::uint8;
    std::int64_t rows_ = 0, cols_ = 0, channels_ = 0;
};

}  // namespace tarnel
