// PNG and JPEG back-end of the image decoder. A picture is one plane; grey
// pictures keep one sample per pixel, colour pictures three, or four with alpha.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <climits>
#include <cstring>

#include "utils/image_decoder_backends.h"

namespace tarnel::decoding {
namespace {

// Premultiplied alpha counts here too: decode_with_qt then converts it to RGBA64, so the copied
// colours are no longer scaled by alpha.
bool is_16_bit_colour(QImage::Format f) {
    return f == QImage::Format_RGBX64 || f == QImage::Format_RGBA64 || f == QImage::Format_RGBA64_Premultiplied;
}

// Copies `samples` of every `stride` 16-bit values of each line, widened.
void copy_16_bit(const QImage& image, int stride, int samples, std::byte* out) {
    auto* dst = reinterpret_cast<int32_t*>(out);
    for (int y = 0; y < image.height(); ++y) {
        // Each line is fetched by its own address because QImage may pad lines at the end, while
        // the output runs on without gaps.
        const auto* line = reinterpret_cast<const quint16*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            for (int k = 0; k < samples; ++k) *dst++ = line[x * stride + k];
    }
}

void copy_8_bit(const QImage& image, int samples, std::byte* out) {
    // Bytes of a line without QImage's padding to 4 bytes: 5 RGB pixels copy 15 bytes, though the
    // stored line takes 16.
    const size_t line_bytes = size_t(image.width()) * samples;
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(out + y * line_bytes, image.constScanLine(y), line_bytes);
}

}  // namespace

DecodedImage decode_with_qt(const Source& source, const char* format, uint64_t max_decoded_bytes) {
    QBuffer buffer;
    QImageReader reader;
    if (source.in_memory) {
        // fromRawData does not copy, so the source's bytes must stay in place until read() is
        // done.
        buffer.setData(QByteArray::fromRawData(reinterpret_cast<const char*>(source.data),
                                               static_cast<qsizetype>(source.size)));
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
    } else {
        reader.setFileName(QString::fromStdString(source.name));
    }
    reader.setFormat(format);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);  // samples as stored
    // Qt takes this limit in whole MiB and treats 0 as no limit, so a bound of 512 KiB, which
    // shifts to 0, is raised to 1. allocate_samples gets the exact byte bound.
    reader.setAllocationLimit(static_cast<int>(std::clamp<uint64_t>(max_decoded_bytes >> 20, 1, INT_MAX)));
    QImage image = reader.read();
    if (image.isNull()) fail(source, reader.errorString().toStdString());

    DecodedImage out;
    const QImage::Format f = image.format();
    // Taken before any conversion, as it chooses both the target format and the sample count.
    const bool alpha = image.hasAlphaChannel();
    int samples;
    if (f == QImage::Format_Grayscale16) {
        samples = 1;
        out.type = SampleType::Int32;
    } else if (is_16_bit_colour(f)) {
        samples = alpha ? 4 : 3;
        out.type = SampleType::Int32;
        image.convertTo(alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
    } else if (!alpha && (f == QImage::Format_Grayscale8 || (image.depth() <= 8 && image.isGrayscale()))) {
        // Grey pictures, including low-depth and palette ones whose colours are all grey.
        samples = 1;
        out.type = SampleType::UInt8;
        // Expands 1-bit and palette pixels to one grey byte each, the layout copy_8_bit expects.
        image.convertTo(QImage::Format_Grayscale8);
    } else {
        samples = alpha ? 4 : 3;
        out.type = SampleType::UInt8;
        image.convertTo(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    }
    if (image.isNull()) fail(source, "its pixels cannot be converted");

    // Plane, row, column, sample, the order the copies write in: a 640 by 480 RGB picture gives
    // {1, 480, 640, 3}.
    out.shape = {1, image.height(), image.width(), samples};
    out.samples = allocate_samples(source, out.shape, out.type, max_decoded_bytes);
    // 16-bit colour keeps four values per pixel even without alpha, so stride 4 with 3 samples
    // skips the filler.
    if (out.type == SampleType::Int32)
        copy_16_bit(image, samples == 1 ? 1 : 4, samples, out.samples.get());
    else
        copy_8_bit(image, samples, out.samples.get());
    return out;
}

}  // namespace tarnel::decoding
