#include "platform/image_reader.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include "utils/errors.h"

namespace tarnel::image_reader {
namespace {

// Microscopy images are large; the reader's own default refuses them. The
// limit still guards against headers that promise absurd sizes.
constexpr int allocation_limit_mb = 16 * 1024;

// Copies `rgb(x, y, samples)` of every pixel into a rows × columns × 3 array.
template <typename T, typename F>
ImageArray copy_pixels(const QImage& image, F&& rgb) {
    const std::int64_t rows = image.height(), cols = image.width();
    ImageArray out(rows, cols, 3, dtype_of<T>());
    T* dst = out.data<T>();
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x, dst += 3) rgb(line, x, dst);
    }
    return out;
}

bool is_floating_point(QImage::Format format) {
    switch (format) {
        case QImage::Format_RGBX16FPx4:
        case QImage::Format_RGBA16FPx4:
        case QImage::Format_RGBA16FPx4_Premultiplied:
        case QImage::Format_RGBX32FPx4:
        case QImage::Format_RGBA32FPx4:
        case QImage::Format_RGBA32FPx4_Premultiplied:
            return true;
        default:
            return false;
    }
}

int bits_per_sample(const QImage& image) {
    switch (image.format()) {
        case QImage::Format_Grayscale16:
        case QImage::Format_RGBX64:
        case QImage::Format_RGBA64:
        case QImage::Format_RGBA64_Premultiplied:
            return 16;
        default:
            return 8;
    }
}

}  // namespace

ImageArray imread(const std::string& path) {
    const QString name = QString::fromStdString(path);
    QImageReader reader(name);
    reader.setAllocationLimit(allocation_limit_mb);
    QImage image = reader.read();
    if (image.isNull())
        throw ValueError("cannot read image '" + path + "': " + reader.errorString().toStdString());

    if (is_floating_point(image.format())) {
        image.convertTo(QImage::Format_RGBX32FPx4);
        return copy_pixels<float>(image, [](const uchar* line, int x, float* o) {
            const float* s = reinterpret_cast<const float*>(line) + 4 * x;
            o[0] = s[0], o[1] = s[1], o[2] = s[2];
        });
    }
    const bool grey = image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16;
    if (bits_per_sample(image) == 16) {
        if (grey) {
            image.convertTo(QImage::Format_Grayscale16);
            return copy_pixels<std::uint16_t>(image, [](const uchar* line, int x, std::uint16_t* o) {
                o[0] = o[1] = o[2] = reinterpret_cast<const std::uint16_t*>(line)[x];
            });
        }
        image.convertTo(QImage::Format_RGBX64);
        return copy_pixels<std::uint16_t>(image, [](const uchar* line, int x, std::uint16_t* o) {
            const std::uint16_t* s = reinterpret_cast<const std::uint16_t*>(line) + 4 * x;
            o[0] = s[0], o[1] = s[1], o[2] = s[2];
        });
    }
    if (grey) {
        image.convertTo(QImage::Format_Grayscale8);
        return copy_pixels<std::uint8_t>(image, [](const uchar* line, int x, std::uint8_t* o) {
            o[0] = o[1] = o[2] = line[x];
        });
    }
    image.convertTo(QImage::Format_RGB888);
    return copy_pixels<std::uint8_t>(image, [](const uchar* line, int x, std::uint8_t* o) {
        o[0] = line[3 * x], o[1] = line[3 * x + 1], o[2] = line[3 * x + 2];
    });
}

}  // namespace tarnel::image_reader
