#pragma once
// The 32-bit form of a shown RGB image, for the canvas's pixmap.
#include <QImage>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "utils/image_array.h"

namespace tarnel {

// An image of `size` in a 32-bit `format` on a fresh zeroed mapping of its
// own that asks for huge pages, all of its pixels 0 with no fill: a
// screen-sized image faults in a few huge pages, not two thousand small
// ones, and a large one is bound by the first touches of its pages. A null
// image for an empty size; ValueError for one QImage cannot hold.
QImage zeroed_image(QSize size, QImage::Format format);

// `rgb888` as QImage::Format_RGB32 (0xffRRGGBB, the pixels Qt's own
// conversion gives). A large image is converted in parts of rows side by side
// (tarnel::for_row_parts, on threads that exist already) into fresh memory
// that asks for huge pages: the conversion is bound by the first touches of
// its pages. A null image gives a null image; another format is a ValueError.
QImage rgb32_of(const QImage& rgb888);

// A piece's display buffer (rows × columns × channels) as
// QImage::Format_RGB32, each of its first three channels placed on the
// display scale by its top (`tops[c]`): 8-bit samples show as they are,
// 16-bit ones through a table of levels over every value (level_table), a
// channel the buffer lacks shows 0. The pixels rgb32_of gives for the piece's
// RGB image, made straight from the buffer in one pass side by side.
// ValueError for a buffer too large to show.
QImage rgb32_of(const ImageArray& display, const std::array<double, 3>& tops);

}  // namespace tarnel
