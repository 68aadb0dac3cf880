/*
 * Turns an ImageLayout into an image on disk whose samples can be computed again from their
 * position. sample_value gives the number and put stores it at the layout's width; the TIFF path
 * (write_page, chunk by chunk) and the PNG and JPEG path (make_qimage, then Qt's encoder) both
 * fill their pixels through that pair. A test can call sample_value with the same layout to learn
 * what a reader should return. read_bytes and write_bytes move raw file contents and know nothing
 * of layouts.
 */
#include "tests/utils/image_fixtures.h"

#include <QImage>
#include <tiffio.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fixtures {

// Each axis has its own factor, so swapped rows and columns or mixed-up channels show as wrong
// numbers. In 16 bits at the origin, sample 1 is 16411 + 30000 = 46411, while sample 3 wraps:
// 79233 - 65536 = 13697.
double sample_value(const ImageLayout& layout, int page, uint32_t row, uint32_t col, uint16_t sample) {
    switch (layout.bits) {
        case 8: return (page * 37 + row * 11 + col * 3 + sample * 59) % 256;
        case 16: return (page * 4099 + row * 1021 + col * 257 + sample * 16411 + 30000) % 65536;
        // Quarter steps are exact in a 32-bit float at these sizes, so readers can be compared for
        // equality. Row 1, column 1, sample 2 of page 0 gives 0.5 + 0.25 - 3 = -2.25.
        default: return page + row * 0.5 + col * 0.25 - sample * 1.5;
    }
}

namespace {

void put(const ImageLayout& layout, unsigned char* at, double value) {
    if (layout.bits == 8) {
        *at = static_cast<uint8_t>(value);
    } else if (layout.bits == 16) {
        const auto v = static_cast<uint16_t>(value);
        // `at` is a plain byte position that need not be aligned for a wider type, hence memcpy
        // rather than a cast pointer.
        std::memcpy(at, &v, 2);
    } else {
        const auto v = static_cast<float>(value);
        std::memcpy(at, &v, 4);
    }
}

void write_page(TIFF* tif, const ImageLayout& s, int page, int page_count) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.cols);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.rows);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, s.bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    // Samples beyond the colour ones have to be declared as extra: 4 samples are 3 colours and 1
    // alpha, 2 are grey and 1 alpha.
    const uint16_t colour = s.samples >= 3 ? 3 : 1;
    if (s.samples > colour) {
        std::vector<uint16_t> extra(s.samples - colour, EXTRASAMPLE_UNASSALPHA);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(extra.size()), extra.data());
    }
    TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
    if (page_count > 1) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(page_count));
    }
    const uint32_t chunk_w = s.tile ? s.tile : s.cols;
    const uint32_t chunk_h = s.tile ? s.tile : s.rows_per_strip;
    if (s.tile) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, s.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, s.tile);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.rows_per_strip);
    }
    // Separate planes hold one sample per pixel and are written one after another; otherwise a
    // single plane interleaves them all. Either way plane + k below is the sample's number.
    const uint16_t planes = s.separate ? s.samples : 1, per_chunk = s.separate ? 1 : s.samples;
    const size_t bytes = s.bits / 8;
    std::vector<unsigned char> chunk(size_t(chunk_w) * chunk_h * per_chunk * bytes);
    for (uint16_t plane = 0; plane < planes; ++plane)
        for (uint32_t y0 = 0; y0 < s.rows; y0 += chunk_h)
            for (uint32_t x0 = 0; x0 < s.cols; x0 += chunk_w) {
                // Clears the previous chunk's samples, so the part of an edge tile outside the
                // image is zero: with 5 columns and a tile of 16, columns 5 to 15.
                std::fill(chunk.begin(), chunk.end(), 0);
                const uint32_t rows = std::min(chunk_h, s.rows - y0);
                for (uint32_t r = 0; r < rows; ++r)
                    for (uint32_t c = 0; c < chunk_w && x0 + c < s.cols; ++c)
                        for (uint16_t k = 0; k < per_chunk; ++k)
                            put(s, &chunk[((size_t(r) * chunk_w + c) * per_chunk + k) * bytes],
                                sample_value(s, page, y0 + r, x0 + c, uint16_t(plane + k)));
                // A tile is written at full size even at the edge, but the last strip is cut to
                // its real rows: 5 rows at 2 per strip end with a strip of 1.
                const tmsize_t size = s.tile ? tmsize_t(chunk.size()) : tmsize_t(rows * chunk_w * per_chunk * bytes);
                const bool ok = s.tile ? TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, plane),
                                                              chunk.data(), size) >= 0
                                       : TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, y0, plane),
                                                               chunk.data(), size) >= 0;
                if (!ok) throw std::runtime_error("cannot write a TIFF fixture");
            }
    // Ends this page's directory; the next page starts with no tags, which is why write_page sets
    // them all each time.
    TIFFWriteDirectory(tif);
}

QImage make_qimage(const ImageLayout& s) {
    QImage::Format format;
    // Qt has no 16-bit format with just three channels, so RGB takes RGBX64 and carries a fourth,
    // unused one.
    if (s.bits == 16) format = s.samples == 1 ? QImage::Format_Grayscale16 : s.samples == 3 ? QImage::Format_RGBX64 : QImage::Format_RGBA64;
    else format = s.samples == 1 ? QImage::Format_Grayscale8 : s.samples == 3 ? QImage::Format_RGB888 : QImage::Format_RGBA8888;
    QImage image(int(s.cols), int(s.rows), format);
    // Counted in samples, not bytes; it exceeds s.samples only for 16-bit RGB, where the filler
    // below is 65535, fully opaque.
    const int stride = (s.samples == 3 && s.bits == 16) ? 4 : s.samples;
    for (uint32_t r = 0; r < s.rows; ++r) {
        // Rows are addressed one at a time because QImage pads each to a multiple of 4 bytes: 5
        // grey 8-bit pixels take 8.
        uchar* line = image.scanLine(int(r));
        for (uint32_t c = 0; c < s.cols; ++c)
            for (int k = 0; k < stride; ++k) {
                const double v = k < s.samples ? sample_value(s, 0, r, c, uint16_t(k)) : 65535;
                put(s, line + (size_t(c) * stride + k) * (s.bits / 8), v);
            }
    }
    return image;
}

}  // namespace

// The number of pages is the length of `pages`; the `pages` field inside each layout is not read
// here.
void write_tiff_pages(const std::string& path, const std::vector<ImageLayout>& pages) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) throw std::runtime_error("cannot create " + path);
    for (size_t p = 0; p < pages.size(); ++p) write_page(tif, pages[p], int(p), int(pages.size()));
    TIFFClose(tif);
}

// Repeats one layout, yet pages still differ because their index enters sample_value: in 8 bits
// each page is 37 higher than the one before, modulo 256.
void write_tiff(const std::string& path, const ImageLayout& layout) {
    write_tiff_pages(path, std::vector<ImageLayout>(size_t(layout.pages), layout));
}

void write_png(const std::string& path, const ImageLayout& layout) {
    if (!make_qimage(layout).save(QString::fromStdString(path), "png")) throw std::runtime_error("cannot write " + path);
}

// Even at quality 100 JPEG changes samples, so decoded values can only be compared within a
// tolerance.
void write_jpeg(const std::string& path, const ImageLayout& layout) {
    if (!make_qimage(layout).save(QString::fromStdString(path), "jpeg", 100))
        throw std::runtime_error("cannot write " + path);
}

// Binary mode keeps line-end bytes as they are; a file that cannot be opened gives an empty
// string.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace fixtures
