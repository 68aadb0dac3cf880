// Colour texts to QColor and back. The named colours are checked where a
// user sees them: the tool panel's buttons and the evaluation panel's boxes.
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
    // Eight digits carry the opacity in the last pair, 80 being 128, where Qt's own reading of
    // such a text takes it from the first. Full opacity is dropped on the way back, and letters
    // come out in lower case.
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
    // Only a "#" with six or eight hex digits passes: five, seven and nine digits fail, and so
    // does a colour name that Qt itself would accept.
    for (const char* text : {"", "#", "ff00ff", "#ff00f", "#ff00fff", "#gg0000", "red", "#ff00ff801"})
        EXPECT_THROW(hex_to_qcolor(text), tarnel::ValueError) << text;
    // A default QColor is invalid and has no text.
    EXPECT_THROW(qcolor_to_hex(QColor()), tarnel::ValueError);
    for (const tarnel::colors::Rgba& bad : {tarnel::colors::Rgba{256, 0, 0}, tarnel::colors::Rgba{0, -1, 0},
                                            tarnel::colors::Rgba{0, 0, 0, 300}})
        EXPECT_THROW(tarnel::colors::text_of_rgba(bad), tarnel::ValueError);
}

}  // namespace
