#pragma once
// Reading an image file (TIFF, PNG, JPEG; 8 or 16 bits per sample, or
// floating point) into the rows × columns × channels array a piece is made from.
#include <string>

#include "utils/image_array.h"

namespace tarnel::image_reader {

// Always three channels (red, green, blue), in the file's own depth: 8-bit
// and 16-bit samples keep their values, floating-point samples are float32.
// A grey image gives its values in all three channels, a two-sample image
// red and green; samples beyond the third (alpha) are dropped. Of a stack,
// the first plane. ValueError, saying which file and why, for a file that
// cannot be read.
ImageArray imread(const std::string& path);

}  // namespace tarnel::image_reader
