#include "gui/canvas/rgb32_image.h"

#include <algorithm>
#include <future>
#include <vector>

#include "utils/errors.h"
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
    const auto convert = [&rgb888, bits, line, w](int row0, int row1) {
        for (int r = row0; r < row1; ++r) {
            const uchar* src = rgb888.constScanLine(r);
            auto* dst = reinterpret_cast<quint32*>(bits + line * r);
            for (int x = 0; x < w; ++x, src += 3)
                dst[x] = 0xff000000u | (quint32(src[0]) << 16) | (quint32(src[1]) << 8) | quint32(src[2]);
        }
    };
    constexpr qsizetype kBand = qsizetype{8} << 20;  // below this a thread costs more than it saves
    const int bands = static_cast<int>(std::clamp<qsizetype>(line * h / kBand, 1, 4));
    const int step = (h + bands - 1) / bands;
    std::vector<std::future<void>> converting;  // each future's destructor waits for its band
    for (int row = step; row < h; row += step)
        converting.push_back(std::async(std::launch::async, convert, row, std::min(h, row + step)));
    convert(0, std::min(h, step));
    for (auto& band : converting) band.get();
    QImage out(bits, w, h, line, QImage::Format_RGB32, [](void* p) { FreeSamples()(static_cast<std::byte*>(p)); },
               bits);
    if (out.isNull()) throw ValueError("an image of " + text::of(w) + " x " + text::of(h) + " pixels cannot be shown");
    memory.release();  // the image frees it
    return out;
}

}  // namespace tarnel
