#include "gui/canvas/rgb32_image.h"

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <type_traits>
#include <vector>

#include "platform/imaging.h"
#include "utils/errors.h"
#include "utils/parallel_rows.h"
#include "utils/sample_memory.h"
#include "utils/text_form.h"

namespace tarnel {

namespace {

// A private mapping an image holds, unmapped with it.
struct Mapping {
    void* at;
    std::size_t size;
};

void unmap(void* info) {
    auto* mapping = static_cast<Mapping*>(info);
    munmap(mapping->at, mapping->size);
    delete mapping;
}

}  // namespace

QImage zeroed_image(QSize size, QImage::Format format) {
    if (size.isEmpty()) return QImage();
    const qsizetype line = qsizetype(size.width()) * 4;
    const std::size_t bytes = static_cast<std::size_t>(line) * static_cast<std::size_t>(size.height());
    // A mapping of its own, not calloc: once a block this large has been
    // freed, the allocator hands such sizes out of its heap and calloc clears
    // them by writing the whole on this thread, where fresh pages are touched
    // only where drawn, by the threads that draw.
    void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    prefer_huge_pages(at, bytes);
    auto* mapping = new (std::nothrow) Mapping{at, bytes};
    if (!mapping) {
        munmap(at, bytes);
        throw std::bad_alloc();
    }
    auto* bits = static_cast<uchar*>(at);
    QImage out(bits, size.width(), size.height(), line, format, unmap, mapping);
    if (out.isNull()) {
        unmap(mapping);
        throw ValueError("an image of " + text::of(size.width()) + " x " + text::of(size.height()) +
                         " pixels cannot be shown");
    }
    return out;
}

QImage rgb32_of(const QImage& rgb888) {
    if (rgb888.isNull()) return QImage();
    if (rgb888.format() != QImage::Format_RGB888)
        throw ValueError("rgb32_of takes an RGB888 image, not format " + text::of(int(rgb888.format())));
    const int w = rgb888.width(), h = rgb888.height();
    QImage out = zeroed_image(QSize(w, h), QImage::Format_RGB32);
    const qsizetype line = out.bytesPerLine();
    uchar* const bits = out.bits();
    // Opening an image is a step the user waits for, as a frame is: the rows
    // are split over the pool's threads, a pixel a sample.
    tarnel::for_row_parts(0, h, w, [&rgb888, bits, line, w](std::int64_t row0, std::int64_t row1) {
        for (auto r = static_cast<int>(row0); r < row1; ++r) {
            const uchar* src = rgb888.constScanLine(r);
            auto* dst = reinterpret_cast<quint32*>(bits + line * r);
            for (int x = 0; x < w; ++x, src += 3)
                dst[x] = 0xff000000u | (quint32(src[0]) << 16) | (quint32(src[1]) << 8) | quint32(src[2]);
        }
    });
    return out;
}

namespace {

// The levels of the 16-bit channels of `display` by sample value (level_table); none for other samples.
std::array<std::vector<std::uint8_t>, 3> levels_of_16bit(const ImageArray& display, const std::array<double, 3>& tops) {
    std::array<std::vector<std::uint8_t>, 3> levels;
    if (display.dtype() == DType::uint16)
        for (int c = 0; c < 3 && c < display.channels(); ++c) levels[c] = imaging::level_table(DType::uint16, tops[c]);
    return levels;
}

}  // namespace

QImage rgb32_of(const ImageArray& display, const std::array<double, 3>& tops) {
    const std::int64_t h = display.rows(), w = display.cols();
    if (h == 0 || w == 0) return QImage();
    if (w > INT_MAX / 4 || h > INT_MAX)
        throw ValueError("an image of " + text::of(h) + " x " + text::of(w) + " pixels cannot be shown");
    QImage image = zeroed_image(QSize(static_cast<int>(w), static_cast<int>(h)), QImage::Format_RGB32);
    const qsizetype line = image.bytesPerLine();
    uchar* const bits = image.bits();
    const auto levels = levels_of_16bit(display, tops);
    const std::int64_t channels = std::min<std::int64_t>(display.channels(), 3);
    const auto stride = static_cast<std::size_t>(display.channels());
    display.visit([&](const auto* data) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(data)>>;
        tarnel::for_row_parts(0, h, w, [&](std::int64_t row0, std::int64_t row1) {
            for (std::int64_t r = row0; r < row1; ++r) {
                const T* in = data + display.offset(r, 0, 0);
                auto* out = reinterpret_cast<quint32*>(bits + line * r);
                for (std::int64_t x = 0; x < w; ++x, in += stride) {
                    quint32 pixel = 0xff000000u;
                    for (std::int64_t c = 0; c < channels; ++c) {
                        quint32 level;
                        if constexpr (std::is_same_v<T, std::uint8_t>)
                            level = in[c];
                        else if constexpr (std::is_same_v<T, std::uint16_t>)
                            level = levels[static_cast<std::size_t>(c)][in[c]];
                        else
                            level = display_level(imaging::to_display(static_cast<double>(in[c]),
                                                                      tops[static_cast<std::size_t>(c)]));
                        pixel |= level << (16 - 8 * c);
                    }
                    out[x] = pixel;
                }
            }
        });
    });
    return image;
}

}  // namespace tarnel
