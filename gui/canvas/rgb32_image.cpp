#include "gui/canvas/rgb32_image.h"

#include <algorithm>
#include <climits>
#include <type_traits>
#include <vector>

#include "platform/imaging.h"
#include "utils/errors.h"
#include "utils/parallel_rows.h"
#include "utils/sample_memory.h"
#include "utils/text_form.h"

namespace tarnel {

QImage rgb32_of(const QImage& rgb888) {
    if (rgb888.isNull()) return QImage();
    if (rgb888.format() != QImage::Format_RGB888)
        throw ValueError("rgb32_of takes an RGB888 image, not format " + text::of(int(rgb888.format())));
    const int w = rgb888.width(), h = rgb888.height();
    const qsizetype line = qsizetype(w) * 4;
    SampleMemory memory = zeroed_samples(static_cast<std::size_t>(line) * static_cast<std::size_t>(h));
    uchar* bits = reinterpret_cast<uchar*>(memory.get());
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
    QImage out(bits, w, h, line, QImage::Format_RGB32, [](void* p) { FreeSamples()(static_cast<std::byte*>(p)); },
               bits);
    if (out.isNull()) throw ValueError("an image of " + text::of(w) + " x " + text::of(h) + " pixels cannot be shown");
    memory.release();  // the image frees it
    return out;
}

namespace {

// The byte of a 0xffRRGGBB pixel that holds channel c (0: red).
constexpr int byte_of_channel(int c) { return Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 2 - c : 1 + c; }

// One row of one part: columns [col0, col1) of `row`, the channels of `lag`.
struct RowPart {
    std::int64_t row, col0, col1;
    unsigned lag;
};

}  // namespace

ShownLevels shown_levels(const ImageArray& display, const std::array<double, 3>& tops, unsigned channels) {
    ShownLevels levels;
    if (display.dtype() == DType::uint16)
        for (int c = 0; c < 3; ++c)
            if ((channels >> c & 1u) && c < display.channels()) levels[c] = imaging::level_table(DType::uint16, tops[c]);
    return levels;
}

QImage rgb32_of(const ImageArray& display, const std::array<double, 3>& tops) {
    const std::int64_t h = display.rows(), w = display.cols();
    if (h == 0 || w == 0) return QImage();
    if (w > INT_MAX / 4 || h > INT_MAX)
        throw ValueError("an image of " + text::of(h) + " x " + text::of(w) + " pixels cannot be shown");
    const qsizetype line = qsizetype(w) * 4;
    SampleMemory memory = zeroed_samples(static_cast<std::size_t>(line) * static_cast<std::size_t>(h));
    uchar* bits = reinterpret_cast<uchar*>(memory.get());
    const ShownLevels levels = shown_levels(display, tops, 7u);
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
    QImage out(bits, static_cast<int>(w), static_cast<int>(h), line, QImage::Format_RGB32,
               [](void* p) { FreeSamples()(static_cast<std::byte*>(p)); }, bits);
    if (out.isNull()) throw ValueError("an image of " + text::of(w) + " x " + text::of(h) + " pixels cannot be shown");
    memory.release();  // the image frees it
    return out;
}

void put_shown_channels(const ImageArray& display, const std::array<double, 3>& tops, const ShownParts& parts,
                        uchar* bits, qsizetype bytes_per_line) {
    unsigned wanted = 0;
    for (const auto& [rect, lag] : parts)
        if (!display.clip(rect).empty()) wanted |= lag & 7u;
    put_shown_channels(display, tops, shown_levels(display, tops, wanted), parts, bits, bytes_per_line);
}

void put_shown_channels(const ImageArray& display, const std::array<double, 3>& tops, const ShownLevels& levels,
                        const ShownParts& parts, uchar* bits, qsizetype bytes_per_line) {
    std::vector<RowPart> rows;
    std::int64_t samples = 0;
    for (const auto& [wanted_rect, lag] : parts) {
        const PixelRect rect = display.clip(wanted_rect);
        if (rect.empty() || !(lag & 7u)) continue;
        for (std::int64_t r = rect.row0; r < rect.row1; ++r) rows.push_back({r, rect.col0, rect.col1, lag & 7u});
        samples += rect.rows() * rect.cols();
    }
    if (rows.empty()) return;
    const std::int64_t channels = display.channels();
    const auto stride = static_cast<std::size_t>(channels);

    display.visit([&](const auto* data) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(data)>>;
        const auto count = static_cast<std::int64_t>(rows.size());
        tarnel::for_row_parts(0, count, samples / count, [&](std::int64_t from, std::int64_t to) {
            for (std::int64_t k = from; k < to; ++k) {
                const RowPart& part = rows[static_cast<std::size_t>(k)];
                const std::size_t width = static_cast<std::size_t>(part.col1 - part.col0), st = stride;
                uchar* line = bits + bytes_per_line * part.row + 4 * part.col0;
                for (int c = 0; c < 3; ++c) {
                    if (!(part.lag >> c & 1u)) continue;
                    // Locals only: the 8-bit stores may alias anything else.
                    uchar* out = line + byte_of_channel(c);
                    if (c >= channels) {
                        for (std::size_t i = 0; i < width; ++i) out[4 * i] = 0;
                        continue;
                    }
                    const T* in = data + display.offset(part.row, part.col0, c);
                    if constexpr (std::is_same_v<T, std::uint8_t>) {
                        for (std::size_t i = 0; i < width; ++i) out[4 * i] = in[i * st];
                    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
                        const std::uint8_t* lut = levels[c].data();
                        for (std::size_t i = 0; i < width; ++i) out[4 * i] = lut[in[i * st]];
                    } else {
                        const double top = tops[c];
                        for (std::size_t i = 0; i < width; ++i)
                            out[4 * i] = display_level(imaging::to_display(static_cast<double>(in[i * st]), top));
                    }
                }
            }
        });
    });
}

}  // namespace tarnel
