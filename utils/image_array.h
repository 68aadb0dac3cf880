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
#include <type_traits>
#include <variant>
#include <vector>

#include "utils/errors.h"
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

class ImageArray {
public:
    ImageArray() = default;
    // Zero-filled. ValueError for a negative size.
    ImageArray(std::int64_t rows, std::int64_t cols, std::int64_t channels, DType dtype);

    // Takes `values` (rows × cols × channels of them, row-major) as the samples.
    template <typename T>
    static ImageArray from_values(std::int64_t rows, std::int64_t cols, std::int64_t channels,
                                  std::vector<T> values) {
        ImageArray a;
        a.set_shape(rows, cols, channels);
        if (values.size() != a.size())
            throw ValueError("an image of " + text::of(rows) + " x " + text::of(cols) + " x " +
                             text::of(channels) + " needs " + text::of(a.size()) + " values, not " +
                             text::of(values.size()));
        a.data_ = std::move(values);
        return a;
    }

    std::int64_t rows() const { return rows_; }
    std::int64_t cols() const { return cols_; }
    std::int64_t channels() const { return channels_; }
    std::size_t size() const { return static_cast<std::size_t>(rows_ * cols_ * channels_); }
    bool empty() const { return size() == 0; }
    DType dtype() const { return static_cast<DType>(data_.index()); }
    const char* dtype_name() const { return tarnel::dtype_name(dtype()); }
    std::size_t nbytes() const { return size() * dtype_size(dtype()); }

    // The raw element bytes in row-major order, in the machine's byte order.
    const std::byte* bytes() const;

    // Typed access; TypeError when T is not the element type.
    template <typename T>
    T* data() {
        if (auto* v = std::get_if<std::vector<T>>(&data_)) return v->data();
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
        return std::visit([&](const auto& v) -> decltype(auto) { return f(v.data()); }, data_);
    }
    template <typename F>
    decltype(auto) visit(F&& f) {
        return std::visit([&](auto& v) -> decltype(auto) { return f(v.data()); }, data_);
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
    std::byte* mutable_bytes();
    void check_index(std::int64_t r, std::int64_t c, std::int64_t ch) const;

    // Index order matches DType.
    std::variant<std::vector<std::uint8_t>, std::vector<std::uint16_t>, std::vector<float>, std::vector<double>>
        data_;
    std::int64_t rows_ = 0, cols_ = 0, channels_ = 0;
};

}  // namespace tarnel
