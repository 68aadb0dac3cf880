#pragma once
// The 32-bit form of a shown RGB image, made for the canvas's pixmap.
#include <QImage>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "utils/image_array.h"

namespace tarnel {

// `rgb888` as QImage::Format_RGB32 (0xffRRGGBB, the pixels Qt's own
// conversion gives). A large image is converted in parts of rows side by side
// (tarnel::for_row_parts, on threads that exist already) into fresh memory
// that asks for huge pages: the conversion is bound by the first touches of
// its pages. A null image gives a null image; another format is a ValueError.
QImage rgb32_of(const QImage& rgb888);

// A piece's display buffer (rows × columns × channels) as
// QImage::Format_RGB32, each of its first three channels placed on the
// display scale by its top (`tops[c]`) as put_shown_channels places it: the
// pixels rgb32_of gives for the piece's RGB image, made straight from the
// buffer in one pass side by side. ValueError for a buffer too large to show.
QImage rgb32_of(const ImageArray& display, const std::array<double, 3>& tops);

// Parts of a 32-bit image of a piece's display, each with the channels (bit
// c: channel c, c < 3) to bring up to date in it.
using ShownParts = std::vector<std::pair<PixelRect, unsigned>>;

// Writes the levels at which `display` (a piece's display buffer, rows ×
// columns × channels) shows in the given channels of the given parts of
// `bits`, a 0xffRRGGBB image of the display's size with `bytes_per_line`
// bytes per line, leaving its other channels as they are. Each channel is
// placed on the display scale by its top (`tops[c]`): 8-bit samples show as
// they are, 16-bit ones through a table of levels over every value; a channel
// the display lacks shows 0. The pixels are those the piece's RGB image gives
// and rgb32_of converts. Parts are cut to the display; many rows are written
// side by side (tarnel::for_row_parts).
void put_shown_channels(const ImageArray& display, const std::array<double, 3>& tops, const ShownParts& parts,
                        uchar* bits, qsizetype bytes_per_line);

// The tables of levels of the given channels (bit c: channel c) that
// put_shown_channels makes for a display of 16-bit samples (none else), for
// many calls of the overload that takes them.
using ShownLevels = std::array<std::vector<std::uint8_t>, 3>;
ShownLevels shown_levels(const ImageArray& display, const std::array<double, 3>& tops, unsigned channels);
void put_shown_channels(const ImageArray& display, const std::array<double, 3>& tops, const ShownLevels& levels,
                        const ShownParts& parts, uchar* bits, qsizetype bytes_per_line);

}  // namespace tarnel
