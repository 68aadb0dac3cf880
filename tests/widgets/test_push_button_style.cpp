// The button's look is one style-sheet text; these tests read it back
// character for character.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QSizePolicy>
#include <QWidget>
#include <string>

#include "tests/support/test_application.h"
#include "widgets/tapper.h"

namespace {

// Checks a push button's style sheet, enabled state and variant flags by changing the button
// through its setters and reading the results back. Look holds the parts of the sheet that vary,
// with defaults equal to an untouched button, so a table case names just the fields it changes.
// sheet_for turns a Look into the full expected text, while one test spells the default sheet out
// by hand to keep that helper honest. Another counts style events, and the rule for the text
// colour is called directly, without a button.
struct Look {
    std::string face = "rgba(255, 255, 255, 255)";
    std::string text = "black";
    std::string border_width = "1px";
    std::string border_color = "black";
    // Used in the pressed rule only. Warning and danger buttons expect 0 both here and in face, so
    // that what is painted beneath the sheet shows through.
    int pressed_alpha = 255;
};

// Whitespace counts in the comparison: selectors are indented by 24 spaces, declarations and
// closing braces by 28, and the text ends in 24 spaces without a newline.
std::string sheet_for(const Look& look) {
    const std::string o(24, ' ');
    const std::string i(28, ' ');
    // Only the first rule takes its border from Look. The pressed rule keeps 2px and black even
    // after setBorder.
    return "\n" +
           o + "TPushButton {\n" +
           i + "background-color: " + look.face + ";\n" +
           i + "border-style: outset;\n" +
           i + "border-width: " + look.border_width + ";\n" +
           i + "border-color: " + look.border_color + ";\n" +
           i + "font: bold;\n" +
           i + "color: " + look.text + ";\n" +
           i + "margin: 0px;\n" +
           i + "}\n" +
           o + "TPushButton:pressed {\n" +
           i + "background-color: rgba(200,200,200," + std::to_string(look.pressed_alpha) + ");\n" +
           i + "border-style: outset;\n" +
           i + "border-width: 2px;\n" +
           i + "border-color: black;\n" +
           i + "margin: 0px;\n" +
           i + "padding: 2px;\n" +
           i + "}\n" +
           o;
}

std::string sheet_of(const TPushButton& button) { return button.styleSheet().toStdString(); }

class PushButtonStyle : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tarnel::testing::application<QApplication>(); }
};

TEST_F(PushButtonStyle, NewButtonHasTheDefaultSheetWordForWord) {
    const std::string want =
        "\n"
        "                        TPushButton {\n"
        "                            background-color: rgba(255, 255, 255, 255);\n"
        "                            border-style: outset;\n"
        "                            border-width: 1px;\n"
        "                            border-color: black;\n"
        "                            font: bold;\n"
        "                            color: black;\n"
        "                            margin: 0px;\n"
        "                            }\n"
        "                        TPushButton:pressed {\n"
        "                            background-color: rgba(200,200,200,255);\n"
        "                            border-style: outset;\n"
        "                            border-width: 2px;\n"
        "                            border-color: black;\n"
        "                            margin: 0px;\n"
        "                            padding: 2px;\n"
        "                            }\n"
        "                        ";
    TPushButton button(QStringLiteral("OK"));
    EXPECT_EQ(sheet_of(button), want);
    // The sheet does not depend on the button's text or on which constructor ran.
    EXPECT_EQ(sheet_of(TPushButton()), want);
    EXPECT_EQ(button.text(), QStringLiteral("OK"));
    EXPECT_FALSE(button.warning_button);
    EXPECT_FALSE(button.danger_button);
    EXPECT_EQ(button.getBackgroundColor(), QColor(255, 255, 255));
    EXPECT_EQ(button.sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(button.sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
}

TEST_F(PushButtonStyle, ConstructorPassesTheParentOn) {
    QWidget parent;
    // Neither button is deleted here: the parent owns them and destroys them when it goes out of
    // scope.
    auto* button = new TPushButton(QStringLiteral("X"), &parent);
    EXPECT_EQ(button->parentWidget(), &parent);
    // A lone widget pointer has to be taken as the parent and must leave the text empty.
    auto* bare = new TPushButton(&parent);
    EXPECT_EQ(bare->parentWidget(), &parent);
    EXPECT_TRUE(bare->text().isEmpty());
}

TEST_F(PushButtonStyle, SettersRestyleAsTheTableSays) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; a capturing one
        // would not convert.
        void (*change)(TPushButton&);
        Look look;
        bool warning;
        bool danger;
    };
    // Several rows depend on the order of calls. The text colour is chosen at a restyle, and
    // setEnabled() does not restyle: after setEnabled(false) the text stays black until setBorder
    // brings in rgba(0,0,0,100). The enable pattern ends in setDisabled(false), which restyles an
    // enabled button and so returns to the default look. Switching one variant, on or off, also
    // clears the other.
    const Case cases[] = {
        {"warning", [](TPushButton& b) { b.setWarningButton(true); },
         {.face = "rgba(255, 255, 255, 0)", .pressed_alpha = 0}, true, false},
        {"danger clears warning", [](TPushButton& b) { b.setWarningButton(true)->setDangerButton(true); },
         {.face = "rgba(255, 255, 255, 0)", .pressed_alpha = 0}, false, true},
        {"warning off on a danger button", [](TPushButton& b) { b.setDangerButton(true)->setWarningButton(false); },
         {}, false, false},
        {"danger off", [](TPushButton& b) { b.setDangerButton(true)->setDangerButton(false); }, {}, false, false},
        {"grey 186 is white text", [](TPushButton& b) { b.setBackgroundColor(QColor(186, 186, 186)); },
         {.face = "rgba(186, 186, 186, 255)", .text = "white"}, false, false},
        {"grey 187 is black text", [](TPushButton& b) { b.setBackgroundColor(QColor(187, 187, 187)); },
         {.face = "rgba(187, 187, 187, 255)"}, false, false},
        {"own alpha ignored", [](TPushButton& b) { b.setBackgroundColor(QColor(255, 255, 0, 128)); },
         {.face = "rgba(255, 255, 0, 255)"}, false, false},
        {"own alpha ignored in a variant",
         [](TPushButton& b) { b.setBackgroundColor(QColor(0, 0, 255, 128)); b.setWarningButton(true); },
         {.face = "rgba(0, 0, 255, 0)", .text = "white", .pressed_alpha = 0}, true, false},
        {"reset after a colour",
         [](TPushButton& b) { b.setBackgroundColor(QColor(10, 20, 30)); b.resetBackgroundColor(); }, {}, false, false},
        {"border texts go in unchanged",
         [](TPushButton& b) { b.setBorder(QStringLiteral("1px 2px 3px 4px"), QStringLiteral("red green blue #123")); },
         {.border_width = "1px 2px 3px 4px", .border_color = "red green blue #123"}, false, false},
        {"invalid border texts too", [](TPushButton& b) { b.setBorder(QStringLiteral("wide"), QStringLiteral("nope")); },
         {.border_width = "wide", .border_color = "nope"}, false, false},
        {"setDisabled shows the disabled text at once", [](TPushButton& b) { b.setDisabled(true); },
         {.text = "rgba(0,0,0,100)"}, false, false},
        {"setDisabled(false) shows the luma text again",
         [](TPushButton& b) { b.setBackgroundColor(QColor(0, 0, 0)); b.setDisabled(true); b.setDisabled(false); },
         {.face = "rgba(0, 0, 0, 255)", .text = "white"}, false, false},
        {"setEnabled alone keeps the last text colour", [](TPushButton& b) { b.setEnabled(false); }, {}, false, false},
        {"a later setter shows the disabled text",
         [](TPushButton& b) { b.setEnabled(false); b.setBorder(QStringLiteral("1px"), QStringLiteral("black")); },
         {.text = "rgba(0,0,0,100)"}, false, false},
        {"the import panel's enable pattern",
         [](TPushButton& b) { b.setEnabled(false); b.setDisabled(true); b.setEnabled(true); b.setDisabled(false); },
         {}, false, false},
    };
    for (const Case& c : cases) {
        // A new button for each row keeps the colours, borders and flags of one case out of the
        // next.
        TPushButton button(QStringLiteral("B"));
        c.change(button);
        EXPECT_EQ(sheet_of(button), sheet_for(c.look)) << c.name;
        // Warning and danger give the same sheet, so only the two flags can tell them apart.
        EXPECT_EQ(button.warning_button, c.warning) << c.name;
        EXPECT_EQ(button.danger_button, c.danger) << c.name;
    }
}

// Restyling alone would merely make the button look disabled; setDisabled also has to change the
// state that decides whether it takes input.
TEST_F(PushButtonStyle, EnabledStateFollowsSetDisabled) {
    TPushButton button;
    button.setDisabled(true);
    EXPECT_FALSE(button.isEnabled());
    button.setDisabled(false);
    EXPECT_TRUE(button.isEnabled());
}

// Comparing addresses shows that the same button comes back and not another one. The chained calls
// in the table above rely on this.
TEST_F(PushButtonStyle, VariantSettersReturnTheButtonForChaining) {
    TPushButton button;
    EXPECT_EQ(button.setWarningButton(true), &button);
    EXPECT_EQ(button.setDangerButton(false), &button);
}

TEST_F(PushButtonStyle, BackgroundColourKeepsItsAlpha) {
    TPushButton button;
    button.setBackgroundColor(QColor(1, 2, 3, 4));
    // The getter returns the stored colour with its alpha of 4, although the sheet writes 255 or 0
    // in that place.
    EXPECT_EQ(button.getBackgroundColor(), QColor(1, 2, 3, 4));
    button.resetBackgroundColor();
    EXPECT_EQ(button.getBackgroundColor(), QColor(255, 255, 255, 255));
}

TEST_F(PushButtonStyle, SheetSetFromOutsideStaysUntilTheNextRestyle) {
    TPushButton button;
    button.setStyleSheet(QStringLiteral("TPushButton { color: red; }"));
    EXPECT_EQ(button.styleSheet(), QStringLiteral("TPushButton { color: red; }"));
    // The colour is already the default here, yet the outside sheet must go. Skipping the restyle
    // because the colour has not changed would therefore be wrong; it is the sheet text that has
    // to be compared.
    button.resetBackgroundColor();
    EXPECT_EQ(sheet_of(button), sheet_for({}));
}

// A restyle to the sheet the button already has polishes nothing again.
TEST_F(PushButtonStyle, TheSameSheetAgainIsNotSetAgain) {
    // Counts the StyleChange events Qt sends when a polished widget gets a new sheet. Returning
    // false passes each event on, so the button still handles it.
    struct StyleChanges : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::StyleChange) ++count;
            return false;
        }
    } changes;
    TPushButton button;
    button.setBackgroundColor(QColor(10, 20, 30));
    // Qt does not repolish a widget that was never polished, so without this step the zero below
    // would hold whatever the setters did. The filter goes in afterwards so that the first polish
    // is not counted.
    button.ensurePolished();  // as a shown button is
    button.installEventFilter(&changes);
    button.setBackgroundColor(QColor(10, 20, 30));
    // 1px and black are the defaults, so this call, like the one before it, produces exactly the
    // text already set.
    button.setBorder("1px", "black");
    EXPECT_EQ(changes.count, 0);
    // A real change has to be counted, which also proves that the filter works and that the zero
    // above means something.
    button.setBackgroundColor(QColor(30, 20, 10));
    EXPECT_GT(changes.count, 0);
    EXPECT_EQ(sheet_of(button), sheet_for({.face = "rgba(30, 20, 10, 255)", .text = "white"}));
}

// Greys pin the limit from both sides: 186 is not above it and 187 is. Mid-grey 128 already gets
// white text. Among the full colours yellow counts as bright, while red, green and blue alone do
// not.
TEST(TextColourRule, BlackOnlyStrictlyAbove186) {
    struct Case {
        int r, g, b;
        bool black;
    };
    const Case cases[] = {
        {255, 255, 255, true}, {255, 255, 0, true},  {255, 0, 0, false},     {0, 255, 0, false},
        {0, 0, 255, false},    {128, 128, 128, false}, {186, 186, 186, false}, {187, 187, 187, true},
        {0, 0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPushButton::is_black_text_visible(c.r, c.g, c.b), c.black) << c.r << "," << c.g << "," << c.b;
}

}  // namespace
