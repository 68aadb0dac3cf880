#include "utils/image_array.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tarnel {

const char* dtype_name(DType dtype) {
    switch (dtype) {
        case DType::uint8: return "uint8";
        case DType::uint16: return "uint16";
        case DType::float32: return "float32";
        case DType::float64: return "float64";
    }
    return "unknown";
}

DType dtype_from_name(std::string_view name) {
    for (DType d : {DType::uint8, DType::uint16, DType::float32, DType::float64})
        if (name == dtype_name(d)) return d;
    throw ValueError("unsupported image element type \"" + std::string(name) + "\"");
}

std::size_t dtype_size(DType dtype) {
    switch (dtype) {
        case DType::uint8: return 1;
        case DType::uint16: return 2;
        case DType::float32: return 4;
        case DType::float64: return 8;
    }
    return 0;
}

ImageArray::ImageArray(std::int64_t rows, std::int64_t cols, std::int64_t channels, DType dtype) {
    set_shape(rows, cols, channels);
    switch (dtype) {
        case DType::uint8: data_ = std::vector<std::uint8_t>(size()); break;
        case DType::uint16: data_ = std::vector<std::uint16_t>(size()); break;
        case DType::float32: data_ = std::vector<float>(size()); break;
        case DType::float64: data_ = std::vector<double>(size()); break;
    }
}

void ImageArray::set_shape(std::int64_t rows, std::int64_t cols, std::int64_t channels) {
    if (rows < 0 || cols < 0 || channels < 0)
        throw ValueError("image sizes must not be negative, not " + text::of(rows) + " x " + text::of(cols) +
                         " x " + text::of(channels));
    rows_ = rows;
    cols_ = cols;
    channels_ = channels;
}

const std::byte* ImageArray::bytes() const {
    return visit([](const auto* p) { return reinterpret_cast<const std::byte*>(p); });
}

std::byte* ImageArray::mutable_bytes() {
    return visit([](auto* p) { return reinterpret_cast<std::byte*>(p); });
}

void ImageArray::check_index(std::int64_t r, std::int64_t c, std::int64_t ch) const {
    if (r < 0 || r >= rows_ || c < 0 || c >= cols_ || ch < 0 || ch >= channels_)
        throw IndexError("index (" + text::of(r) + ", " + text::of(c) + ", " + text::of(ch) +
                         ") is out of bounds for an image of " + text::of(rows_) + " x " + text::of(cols_) + " x " +
                         text::of(channels_));
}

double ImageArray::get(std::int64_t r, std::int64_t c, std::int64_t ch) const {
    check_index(r, c, ch);
    const std::size_t at = offset(r, c, ch);
    return visit([at](const auto* p) { return static_cast<double>(p[at]); });
}

namespace {
template <typename T>
T narrowed(double v) {
    if constexpr (std::is_integral_v<T>) {
        if (!(v > 0.0)) return 0;
        if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
        return static_cast<T>(v);
    } else {
        return static_cast<T>(v);
    }
}
}  // namespace

void ImageArray::set(std::int64_t r, std::int64_t c, std::int64_t ch, double v) {
    check_index(r, c, ch);
    const std::size_t at = offset(r, c, ch);
    visit([at, v](auto* p) { p[at] = narrowed<std::remove_pointer_t<decltype(p)>>(v); });
}

PixelRect ImageArray::clip(PixelRect rect) const {
    rect.row0 = std::clamp<std::int64_t>(rect.row0, 0, rows_);
    rect.row1 = std::clamp<std::int64_t>(rect.row1, rect.row0, rows_);
    rect.col0 = std::clamp<std::int64_t>(rect.col0, 0, cols_);
    rect.col1 = std::clamp<std::int64_t>(rect.col1, rect.col0, cols_);
    return rect;
}

ImageArray ImageArray::block(const PixelRect& wanted) const {
    const PixelRect rect = clip(wanted);
    ImageArray out(rect.rows(), rect.cols(), channels_, dtype());
    const std::size_t row_bytes = static_cast<std::size_t>(rect.cols() * channels_) * dtype_size(dtype());
    if (row_bytes == 0) return out;
    std::byte* dst = out.mutable_bytes();
    for (std::int64_t r = 0; r < rect.rows(); ++r)
        std::memcpy(dst + static_cast<std::size_t>(r) * row_bytes,
                    bytes() + offset(rect.row0 + r, rect.col0, 0) * dtype_size(dtype()), row_bytes);
    return out;
}

void ImageArray::put_block(std::int64_t row, std::int64_t col, const ImageArray& source) {
    if (source.dtype() != dtype() || source.channels() != channels_)
        throw ValueError(std::string("cannot write a block of ") + source.dtype_name() + " x " +
                         text::of(source.channels()) + " channels into an image of " + dtype_name() + " x " +
                         text::of(channels_) + " channels");
    const PixelRect rect = clip({row, row + source.rows(), col, col + source.cols()});
    const std::size_t esize = dtype_size(dtype());
    const std::size_t row_bytes = static_cast<std::size_t>(rect.cols() * channels_) * esize;
    if (row_bytes == 0) return;
    std::byte* dst = mutable_bytes();
    for (std::int64_t r = rect.row0; r < rect.row1; ++r)
        std::memcpy(dst + offset(r, rect.col0, 0) * esize,
                    source.bytes() + source.offset(r - row, rect.col0 - col, 0) * esize, row_bytes);
}

bool operator==(const ImageArray& a, const ImageArray& b) {
    return a.rows_ == b.rows_ && a.cols_ == b.cols_ && a.channels_ == b.channels_ && a.dtype() == b.dtype() &&
           (a.nbytes() == 0 || std::memcmp(a.bytes(), b.bytes(), a.nbytes()) == 0);
}

}  // namespace tarnel
