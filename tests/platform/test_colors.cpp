// Colour texts to QColor and back.
#include <gtest/gtest.h>

#include "platform/colors.h"
#include "utils/errors.h"

using tarnel::colors::hex_to_qcolor;
using tarnel::colors::qcolor_to_hex;

namespace {

TEST(Colors, TextsBecomeColoursAndBack) {
    struct Case {
        const char* text;
        QColor color;
        const char* back;
    };
    const Case cases[] = {
        {"#ff00ff", QColor(255, 0, 255), "#ff00ff"},
        {"#FFFF00", QColor(255, 255, 0), "#ffff00"},
        {"#c8c8c8", QColor(200, 200, 200), "#c8c8c8"},
        {"#377eb8", QColor(55, 126, 184), "#377eb8"},
        {"#ff00ff80", QColor(255, 0, 255, 128), "#ff00ff80"},
        {"#ffffffff", QColor(255, 255, 255, 255), "#ffffff"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(hex_to_qcolor(k.text), k.color) << k.text;
        EXPECT_EQ(qcolor_to_hex(k.color), k.back) << k.text;
        EXPECT_EQ(hex_to_qcolor(qcolor_to_hex(k.color)), k.color) << k.text;
    }
}

TEST(Colors, OtherTextsAreRefused) {
    for (const char* text : {"", "#", "ff00ff", "#ff00f", "#ff00fff", "#gg0000", "red", "#ff00ff801"})
        EXPECT_THROW(hex_to_qcolor(text), tarnel::ValueError) << text;
    EXPECT_THROW(qcolor_to_hex(QColor()), tarnel::ValueError);
}

TEST(Colors, NamedColoursAreOpaqueWithTheirComponents) {
    using namespace tarnel::colors;
    struct Case {
        const char* name;
        const QColor& color;
        int r, g, b;
        const char* text;
    };
    const Case cases[] = {
        {"BLACK", BLACK, 0, 0, 0, "#000000"},      {"RED", RED, 228, 26, 27, "#e41a1b"},
        {"BLUE", BLUE, 55, 126, 184, "#377eb8"},   {"GREEN", GREEN, 78, 175, 74, "#4eaf4a"},
        {"ORANGE", ORANGE, 255, 127, 0, "#ff7f00"}, {"GRAY", GRAY, 190, 190, 190, "#bebebe"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.color, QColor(k.r, k.g, k.b, 255)) << k.name;
        EXPECT_EQ(qcolor_to_hex(k.color), k.text) << k.name;
    }
}

}  // namespace
