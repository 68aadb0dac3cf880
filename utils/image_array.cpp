/*
 * Builds, copies, converts and compares image samples held in one flat buffer whose element type
 * is known only at run time. The shape is set before the buffer is sized, since both byte counts
 * and offsets are worked out from it. Single samples go through an index check, then an offset,
 * then a typed visit. Blocks move as raw bytes, row by row, after the wanted rectangle is clipped
 * to the array, so offsets counted in elements are scaled by the element width there.
 */
#include "utils/image_array.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <limits>
#include <new>

#include "utils/parallel_rows.h"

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

// Compares with what dtype_name returns, so the spelling lives in one place. A new DType must also
// join this list, or its name is refused here.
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

void copy_bytes(std::byte* dst, const std::byte* src, std::size_t bytes) {
    constexpr std::size_t kBand = std::size_t{16} << 20;  // below this a hand-over costs more than it saves
    constexpr std::size_t kMaxBands = 4;
    // One band per full 16 MiB, capped by the cores: 40 MiB gives at most two, and anything under
    // 32 MiB is copied by a single memcpy.
    const std::size_t bands =
        std::min({kMaxBands, bytes / kBand, static_cast<std::size_t>(usable_cores())});
    if (bands < 2) {
        if (bytes) std::memcpy(dst, src, bytes);
        return;
    }
    const std::size_t step = (bytes / bands + 4095) & ~std::size_t{4095};  // whole pages to each band
    // The band count is worked out again from the rounded step. For 32 MiB + 1 byte and two bands,
    // the step is 16 MiB, so a third band copies the last byte. Rounding the count up also keeps
    // `at` below `bytes`, so the subtraction for the last band cannot wrap.
    side_by_side((bytes + step - 1) / step, [=](std::size_t band) {
        const std::size_t at = band * step;
        std::memcpy(dst + at, src + at, std::min(step, bytes - at));
    });
}

ImageArray::ImageArray(std::int64_t rows, std::int64_t cols, std::int64_t channels, DType dtype) : dtype_(dtype) {
    // Must come first: size() reads the members set here, and a negative size throws before memory
    // is requested.
    set_shape(rows, cols, channels);
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(size(), dtype_size(dtype), &bytes)) throw std::bad_alloc();
    data_ = zeroed_samples(bytes);
}

ImageArray::ImageArray(const ImageArray& other)
    : dtype_(other.dtype_), rows_(other.rows_), cols_(other.cols_), channels_(other.channels_) {
    if (!other.data_) return;
    data_ = zeroed_samples(other.nbytes());
    copy_bytes(data_.get(), other.data_.get(), other.nbytes());
}

ImageArray& ImageArray::operator=(const ImageArray& other) {
    // The full copy is made before the move assignment, so a failed allocation leaves this image
    // as it was.
    if (this != &other) *this = ImageArray(other);
    return *this;
}

// The length of `samples` is not checked against the shape; the caller must supply enough
// elements, as later offsets rely on it.
ImageArray ImageArray::from_memory(std::int64_t rows, std::int64_t cols, std::int64_t channels, DType dtype,
                                   SampleMemory samples) {
    ImageArray a;
    a.set_shape(rows, cols, channels);
    a.dtype_ = dtype;
    a.data_ = std::move(samples);
    return a;
}

void ImageArray::set_shape(std::int64_t rows, std::int64_t cols, std::int64_t channels) {
    if (rows < 0 || cols < 0 || channels < 0)
        throw ValueError("image sizes must not be negative, not " + text::of(rows) + " x " + text::of(cols) +
                         " x " + text::of(channels));
    rows_ = rows;
    cols_ = cols;
    channels_ = channels;
}

// offset() does no checking of its own, so get and set call this before they compute a position.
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
        // Written as a negated comparison so that NaN, which fails every ordering, lands here with
        // the negatives.
        if (!(v > 0.0)) return 0;
        // Limits the value before the cast, because converting an out-of-range double to an
        // integer is undefined. For uint8, 300.0 gives 255 and 12.9 gives 12.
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
    // The lower bound is the row0 already clipped, so a reversed or outside range becomes empty
    // instead of negative. With 10 rows, 12 to 15 becomes 10 to 10, and -3 to 4 becomes 0 to 4.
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
    std::byte* dst = out.bytes();
    // Rows are copied singly because they lie apart in this array but are packed end to end in the
    // result.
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
    // The rectangle is in this array's coordinates; subtracting row and col below turns it back
    // into the source's. A 4 x 4 block put at (-1, 2) in a 10 x 10 image covers rows 0 to 3, and
    // its first copy reads source row 1, column 0.
    const PixelRect rect = clip({row, row + source.rows(), col, col + source.cols()});
    const std::size_t esize = dtype_size(dtype());
    const std::size_t row_bytes = static_cast<std::size_t>(rect.cols() * channels_) * esize;
    if (row_bytes == 0) return;
    std::byte* dst = bytes();
    for (std::int64_t r = rect.row0; r < rect.row1; ++r)
        std::memcpy(dst + offset(r, rect.col0, 0) * esize,
                    source.bytes() + source.offset(r - row, rect.col0 - col, 0) * esize, row_bytes);
}

bool operator==(const ImageArray& a, const ImageArray& b) {
    // Samples are compared as bytes, so 0.0 and -0.0 differ while NaNs with equal bits match. The
    // size test keeps memcmp away from the null buffer of an unsized image.
    return a.rows_ == b.rows_ && a.cols_ == b.cols_ && a.channels_ == b.channels_ && a.dtype() == b.dtype() &&
           (a.nbytes() == 0 || std::memcmp(a.bytes(), b.bytes(), a.nbytes()) == 0);
}

}  // namespace tarnel
