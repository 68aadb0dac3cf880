#pragma once
// The 32-bit form of a shown RGB image, made for the canvas's pixmap.
#include <QImage>

namespace tarnel {

// `rgb888` as QImage::Format_RGB32 (0xffRRGGBB, the pixels Qt's own
// conversion gives). A large image is converted in bands of rows side by side
// into fresh memory that asks for huge pages: the conversion is bound by the
// first touches of its pages. The threads are joined before it returns. A
// null image gives a null image; another format is a ValueError.
QImage rgb32_of(const QImage& rgb888);

}  // namespace tarnel
