#pragma once
// Writes small TIFF, PNG and JPEG files whose samples follow a known formula,
// so a decoded tensor can be checked sample by sample.
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

struct ImageLayout {
    int pages = 1;
    uint32_t rows = 6, cols = 5;
    uint16_t samples = 1;
    uint16_t bits = 8;          // 8 or 16 unsigned, 32 float (TIFF only)
    bool separate = false;      // TIFF: one plane per sample
    uint32_t tile = 0;          // TIFF: tile side (a multiple of 16); 0 writes strips
    uint32_t rows_per_strip = 2;
    uint16_t compression = 1;   // TIFF compression tag; 1 = none
};

// The sample at (page, row, column, sample): spans the whole range of its type,
// including 16-bit values above 32767.
double sample_value(const ImageLayout& layout, int page, uint32_t row, uint32_t col, uint16_t sample);

void write_tiff(const std::string& path, const ImageLayout& layout);
// One page per layout, for files whose pages differ.
void write_tiff_pages(const std::string& path, const std::vector<ImageLayout>& pages);
// bits 8 or 16; samples 1 (grey), 3 (RGB) or 4 (RGBA). JPEG is lossy: 8-bit only.
void write_png(const std::string& path, const ImageLayout& layout);
void write_jpeg(const std::string& path, const ImageLayout& layout);

std::string read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::string& bytes);

}  // namespace fixtures
