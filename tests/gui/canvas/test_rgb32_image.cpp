// The canvas's 32-bit image of a shown RGB image has the pixels of Qt's own
// conversion, whether converted in one piece or in bands.
#include <gtest/gtest.h>

#include <QImage>
#include <random>

#include "gui/canvas/rgb32_image.h"
#include "utils/errors.h"

namespace {

QImage random_rgb888(int w, int h) {
    QImage image(w, h, QImage::Format_RGB888);
    std::mt19937 random(w * 7919 + h);
    for (int r = 0; r < h; ++r) {
        uchar* line = image.scanLine(r);
        for (int x = 0; x < 3 * w; ++x) line[x] = static_cast<uchar>(random() >> 24);
    }
    return image;
}

TEST(Rgb32Image, HasThePixelsOfQtsConversion) {
    // Odd widths pad their lines; the large one is converted in two bands.
    for (const QSize size : {QSize(5, 3), QSize(1, 1), QSize(2601, 1700)}) {
        SCOPED_TRACE(size.width());
        const QImage rgb = random_rgb888(size.width(), size.height());
        const QImage converted = tarnel::rgb32_of(rgb);
        EXPECT_EQ(converted.format(), QImage::Format_RGB32);
        EXPECT_EQ(converted, rgb.convertToFormat(QImage::Format_RGB32));
    }
    EXPECT_TRUE(tarnel::rgb32_of(QImage(0, 4, QImage::Format_RGB888)).isNull());
    EXPECT_THROW(tarnel::rgb32_of(QImage(2, 2, QImage::Format_ARGB32)), tarnel::ValueError);
}

}  // namespace
