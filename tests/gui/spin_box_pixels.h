#pragma once
// What a spin box's arrow buttons show: how many of their pixels are dark.
// Visible arrows are a few dark pixels on a light ground; a button drawn as
// a solid block is dark all over.
#include <QAbstractSpinBox>
#include <QImage>
#include <QStyle>
#include <QStyleOptionSpinBox>

namespace panel_test {

struct ArrowPixels {
    int dark = 0, all = 0;
};

inline ArrowPixels arrow_pixels(QAbstractSpinBox& box) {
    QStyleOptionSpinBox option;
    option.initFrom(&box);
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxEditField;
    option.buttonSymbols = box.buttonSymbols();
    option.frame = box.hasFrame();
    const QRect buttons = box.style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, &box) |
                          box.style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, &box);
    const QImage image = box.grab().toImage();
    ArrowPixels pixels;
    for (int y = buttons.top(); y <= buttons.bottom(); ++y)
        for (int x = buttons.left(); x <= buttons.right(); ++x) {
            ++pixels.all;
            pixels.dark += qGray(image.pixel(x, y)) < 150;
        }
    return pixels;
}

}  // namespace panel_test
