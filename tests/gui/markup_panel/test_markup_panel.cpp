// The tool panel: its groups and buttons, the group style text, the
// (group, key) table of highlights, click highlights and the stripes drawn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLayout>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <map>
#include <string>
#include <vector>

#include "gui/markup_panel/markup_keys.h"
#include "gui/markup_panel.h"
#include "platform/system_margins.h"
#include "tests/support/test_application.h"

using namespace tarnel;

namespace {

// The group colours as the buttons show them: written out here, not taken
// from the named colours, so that a changed constant shows as a changed look.
const QColor cell_red(228, 26, 27), eval_orange(255, 127, 0), synapse_blue(55, 126, 184), freq_green(78, 175, 74),
    move_gray(190, 190, 190), move_black(0, 0, 0);

// Each test gets a new panel, since gtest builds a fixture object per test and the panel is a
// plain member of it. The tests drive the panel by clicks or by its highlight calls and then read
// the result back through bordered() and highlighted(), so a button missing from bordered() goes
// unseen by the highlight checks.
class MarkupPanel : public ::testing::Test {
protected:
    // Qt needs a QApplication before the first widget is made. This hook runs before the first
    // fixture, and with it the panel member, is constructed.
    static void SetUpTestSuite() { tarnel::testing::application<QApplication>(); }

    // Every tool button that can carry a highlight or a border, by a readable name.
    std::map<std::string, TPushButton*> bordered() const {
        const AnnotateWidget& w = panel;
        // ZOOM +, ZOOM - and RESET are left out because they have a plain 1px black border and
        // take no highlight. The names are the keys of the stripe table further down, so a button
        // added here needs an entry there too.
        return {{"move", w.set_move_mode_button},      {"select_cell", w.select_cell},
                {"draw_cell", w.draw_cell},            {"edit_cell", w.edit_cell},
                {"draw_eval", w.draw_eval_region},     {"edit_eval", w.edit_eval_region},
                {"clear_eval", w.clear_eval_region},   {"select_synapse", w.select_synapse},
                {"draw_synapse", w.draw_synapse},      {"edit_synapse", w.edit_synapse},
                {"draw_freq", w.draw_freq_region},     {"edit_freq", w.edit_freq_region},
                {"switch_freq", w.switch_freq_region}, {"clear_freq", w.clear_freq_region}};
    }

    // The one highlighted button and its colour; "" when every button is white.
    std::pair<std::string, QColor> highlighted() const {
        // The invalid QColor() goes with the empty name, so a caller that expects no highlight
        // should compare the name and leave the colour alone.
        std::pair<std::string, QColor> found{"", QColor()};
        for (const auto& [name, button] : bordered()) {
            if (button->background_color == QColor(255, 255, 255)) continue;
            // This fires at the second coloured button. The failure is not fatal, so the loop goes
            // on and the last coloured button in name order is returned: with draw_cell and move
            // both coloured, the test fails and the result is move.
            EXPECT_EQ(found.first, "") << "two highlights: " << found.first << " and " << name;
            found = {name, button->background_color};
        }
        return found;
    }

    // Reads the box in layout order, which is the order of the buttons on screen. Items that are
    // neither a push button nor a combo box add nothing to the list.
    static std::vector<std::string> labels(QGroupBox* box) {
        std::vector<std::string> out;
        QLayout* layout = box->layout();
        for (int i = 0; i < layout->count(); ++i) {
            // widget() is null for a spacer, and qobject_cast passes null through, so spacers fall
            // out without a test of their own.
            QWidget* w = layout->itemAt(i)->widget();
            if (auto* b = qobject_cast<QPushButton*>(w)) out.push_back(b->text().toStdString());
            else if (qobject_cast<QComboBox*>(w)) out.push_back("<chooser>");
        }
        return out;
    }

    // Held by value, so it must have no parent left when the fixture goes: a Qt parent deletes its
    // children, and this one is not on the heap.
    AnnotateWidget panel;
};

// Builds the whole style text byte for byte, since the tests compare it with ==. The odd spacing
// counts: a blank after "black;" and after "0px;", the first closing brace indented by 12 and the
// second by 8, and 8 blanks after the last line break. A change of white space in group_style must
// be repeated here.
std::string expected_group_style(const std::string& background, const std::string& margin) {
    const std::string o(8, ' '), i(12, ' ');
    return "\n" + o + "QGroupBox {\n" + i + "background-color: " + background + ";\n" + i +
           "border: 0px solid black; \n" + i + "margin-top: " + margin +
           "ex; /* leave space at the top for the title */\n" + i + "font-size: 10px;\n" + i +
           "border-radius: 0px; \n" + i + "}\n\n" + o + "QGroupBox::title {\n" + i + "subcontrol-origin: margin;\n" +
           i + "padding: 0 3px;\n" + o + "}\n" + o;
}

// The length is written out by hand as a second check that does not lean on expected_group_style.
// "darkgray" is four characters longer than "None", hence 360 against 356, while the margin is one
// digit on either system and leaves the length alone.
TEST(MarkupKeys, GroupStyleTextsForEachSystem) {
    struct Case {
        const char* product;
        bool highlighted;
        const char* background;
        const char* margin;
        std::size_t length;
    };
    // "osx" and the empty product name both get the margin of 6. The margin of 3 belongs to
    // "macos" alone.
    const Case cases[] = {
        {"ubuntu", true, "darkgray", "6", 360}, {"ubuntu", false, "None", "6", 356},
        {"macos", true, "darkgray", "3", 360},  {"macos", false, "None", "3", 356},
        {"osx", true, "darkgray", "6", 360},    {"", false, "None", "6", 356},
    };
    for (const Case& k : cases) {
        const std::string style = markup::group_style(k.highlighted, k.product);
        EXPECT_EQ(style, expected_group_style(k.background, k.margin)) << k.product;
        EXPECT_EQ(style.size(), k.length) << k.product;
    }
}

// The second argument is the value for macOS, the third the value for all else. The match is on
// the whole text and its case: "macos" gives 12, while "MacOS" and "macos " with a trailing blank
// give 15.
TEST(MarkupKeys, OnlyExactlyMacosCountsAsMacos) {
    const std::pair<const char*, int> cases[] = {
        {"macos", 12}, {"MacOS", 15}, {"macos ", 15}, {"osx", 15}, {"debian", 15}, {"windows", 15}, {"", 15},
    };
    for (auto [product, margin] : cases) EXPECT_EQ(for_system(product, 12, 15), margin) << product;
}

// Style sheets list the four sides as top, right, bottom, left, so the 3px width and the rgb
// colour both stand second and meet on the right edge. The blank at the end of the colour text is
// part of the expected value.
TEST(MarkupKeys, ButtonBordersNameTheColourOnTheRightEdge) {
    const std::tuple<int, int, int, const char*> cases[] = {
        {0, 0, 0, "black rgb(0, 0, 0) black black "},
        {255, 255, 255, "black rgb(255, 255, 255) black black "},
        {228, 26, 27, "black rgb(228, 26, 27) black black "},
        {7, 80, 255, "black rgb(7, 80, 255) black black "},
    };
    for (auto [r, g, b, colour] : cases) {
        const auto [width, text] = markup::button_borders(r, g, b);
        EXPECT_EQ(width, "1px 3px 1px 1px");
        EXPECT_EQ(text, colour);
    }
}

// A key is not the title of its box: the eval group has the key "Eval" but shows "Eval Region",
// and the title finds no group. Case matters as well, so "cell" gives nullopt.
TEST(MarkupKeys, GroupKeysAreExact) {
    const std::pair<const char*, std::optional<markup::Group>> cases[] = {
        {"Cell", markup::Group::Cell},         {"Eval", markup::Group::Eval},
        {"Synapse", markup::Group::Synapse},   {"Frequency", markup::Group::Frequency},
        {"Navigate", markup::Group::Navigate}, {"Eval Region", std::nullopt},
        {"cell", std::nullopt},                {"", std::nullopt},
    };
    for (auto [key, group] : cases) EXPECT_EQ(markup::group_of_key(key), group) << key;
}

TEST_F(MarkupPanel, GroupsHoldTheirButtonsTopToBottom) {
    EXPECT_EQ(panel.move_group->title(), "Navigate");
    EXPECT_EQ(labels(panel.move_group), (std::vector<std::string>{"MOVE", "ZOOM +", "ZOOM -", "RESET"}));
    EXPECT_EQ(panel.cell_group->title(), "Cell");
    EXPECT_EQ(labels(panel.cell_group), (std::vector<std::string>{"SELECT", "DRAW", "EDIT", "<chooser>"}));
    EXPECT_EQ(panel.synapse_region_group->title(), "Synapse");
    EXPECT_EQ(labels(panel.synapse_region_group), (std::vector<std::string>{"SELECT", "DRAW", "EDIT"}));
    EXPECT_EQ(panel.eval_region_group->title(), "Eval Region");
    EXPECT_EQ(labels(panel.eval_region_group), (std::vector<std::string>{"DRAW", "EDIT", "CLEAR"}));
    EXPECT_EQ(panel.freq_region_group->title(), "Frequency");
    EXPECT_EQ(labels(panel.freq_region_group), (std::vector<std::string>{"DRAW", "EDIT", "SWITCH", "CLEAR"}));

    // The panel's column: spacing, the five groups in order, the stretch.
    QLayout* column = panel.layout();
    // An assertion that ends the test, because the lines below dereference itemAt(), which returns
    // null past the end. Seven is one spacing, five groups and one stretch.
    ASSERT_EQ(column->count(), 7);
    EXPECT_EQ(column->itemAt(0)->spacerItem()->sizeHint().height(), 10);
    const QGroupBox* order[] = {panel.move_group, panel.cell_group, panel.synapse_region_group,
                                panel.eval_region_group, panel.freq_region_group};
    // Shifted by one because item 0 is the spacing: order[0], the move group, is item 1.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(column->itemAt(i + 1)->widget(), order[i]) << i;
    EXPECT_TRUE(column->itemAt(6)->spacerItem());
    EXPECT_EQ(column->contentsMargins(), QMargins(15, 10, 15, 1));  // not macOS here
    EXPECT_EQ(panel.move_group->layout()->spacing(), 1);
    EXPECT_EQ(panel.cell_group->layout()->spacing(), 2);
    EXPECT_EQ(panel.freq_region_group->layout()->alignment(), Qt::AlignRight | Qt::AlignTop);
    EXPECT_EQ(panel.eval_region_group->layout()->alignment(), Qt::AlignCenter | Qt::AlignTop);
    EXPECT_EQ(panel.cell_group->layout()->contentsMargins(), QMargins(1, 1, 1, 1));

    EXPECT_EQ(panel.celltype_combobox->count(), 2);
    EXPECT_EQ(panel.celltype_combobox->itemText(0), "IHC");
    EXPECT_EQ(panel.celltype_combobox->itemText(1), "OHC");
    // A combo box makes the first item added to an empty list current, so the order of the two
    // items also decides the cell type shown at the start.
    EXPECT_EQ(panel.celltype_combobox->currentText(), "IHC");
    EXPECT_EQ(panel.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    // The two CLEAR buttons carry the warning flag. SWITCH sits in the same group as one of them
    // and must not have it.
    EXPECT_TRUE(panel.clear_eval_region->warning_button);
    EXPECT_TRUE(panel.clear_freq_region->warning_button);
    EXPECT_FALSE(panel.switch_freq_region->warning_button);
}

TEST_F(MarkupPanel, ZoomAndResetStayAtButtonSizeOthersAtLeastThat) {
    // In a tall, wide window the panel keeps its own height.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->addWidget(&panel);
    // The 300 spare pixels are what the height check at the end needs: with a fixed vertical
    // policy the panel must leave them unused and stay at its size hint.
    window.resize(400, panel.sizeHint().height() + 300);
    window.show();
    // Sizes are read after the window is exposed, since the layout has not given the buttons their
    // final geometry before it is shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, tarnel::testing::kWaitLimitMs));
    for (TPushButton* b : {panel.zoom_in_button, panel.zoom_out_button, panel.reset_view_button})
        EXPECT_EQ(b->size(), QSize(75, 18)) << b->text().toStdString();
    for (const auto& [name, b] : bordered()) {
        EXPECT_GE(b->width(), 75) << name;
        EXPECT_GE(b->height(), 18) << name;
    }
    EXPECT_EQ(panel.height(), panel.sizeHint().height());
    // The window is a local and dies before the fixture, deleting whatever children it still has.
    // Taking the panel out of the layout does not change its parent, so the setParent call below
    // is needed as well.
    column->removeWidget(&panel);
    panel.setParent(nullptr);  // the fixture owns the panel
}

// Nothing is clicked here: this is the state straight after construction. MOVE is highlighted
// although no group is selected, so the button highlight and the selected group are separate
// pieces of state.
TEST_F(MarkupPanel, StartsWithMoveGreyAndEveryGroupPlain) {
    EXPECT_EQ(highlighted(), (std::pair<std::string, QColor>{"move", move_gray}));
    EXPECT_EQ(panel.selected_group(), std::nullopt);
    const QString plain = QString::fromStdString(expected_group_style("None", "6"));
    for (QGroupBox* box : {panel.move_group, panel.cell_group, panel.synapse_region_group, panel.eval_region_group,
                           panel.freq_region_group})
        EXPECT_EQ(box->styleSheet(), plain) << box->title().toStdString();
    // GRAY keeps MOVE's text black.
    EXPECT_TRUE(panel.set_move_mode_button->styleSheet().contains("color: black;"));
}

TEST_F(MarkupPanel, EveryBorderedButtonCarriesItsGroupStripe) {
    // MOVE is the odd one: its stripe is black while its highlight is grey. In the other groups
    // the stripe and the highlight share one colour.
    const std::map<std::string, QColor> stripe = {
        {"move", move_black},         {"select_cell", cell_red},    {"draw_cell", cell_red},
        {"edit_cell", cell_red},      {"draw_eval", eval_orange},   {"edit_eval", eval_orange},
        {"clear_eval", eval_orange},  {"select_synapse", synapse_blue}, {"draw_synapse", synapse_blue},
        {"edit_synapse", synapse_blue},  {"draw_freq", freq_green},    {"edit_freq", freq_green},
        {"switch_freq", freq_green},  {"clear_freq", freq_green},
    };
    for (const auto& [name, button] : bordered()) {
        // at() throws for a name without an entry, so a button added to bordered() cannot slip
        // through unchecked.
        const QColor c = stripe.at(name);
        EXPECT_EQ(button->border_width, "1px 3px 1px 1px") << name;
        EXPECT_EQ(button->border_color,
                  QString("black rgb(%1, %2, %3) black black ").arg(c.red()).arg(c.green()).arg(c.blue()))
            << name;
    }
    for (TPushButton* b : {panel.zoom_in_button, panel.zoom_out_button, panel.reset_view_button}) {
        EXPECT_EQ(b->border_width, "1px");
        EXPECT_EQ(b->border_color, "black");
    }

    // Drawn: the right edge of a Cell button shows RED, its left edge black,
    // and a click highlight fills the face without touching the stripe.
    panel.resize(200, panel.sizeHint().height());
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, tarnel::testing::kWaitLimitMs));
    panel.highlight_draw_cell();
    // grab() renders the button alone, so the pixel positions below count from the button's own
    // top left corner.
    const QImage image = panel.draw_cell->grab().toImage();
    const int mid = image.height() / 2;
    // The stripe is 3 pixels wide, covering columns width - 3 to width - 1, so width - 2 is its
    // middle. The left border is a single pixel, which is why column 0 is read for the black edge.
    EXPECT_EQ(QColor(image.pixel(image.width() - 2, mid)), cell_red);
    EXPECT_EQ(QColor(image.pixel(0, mid)), QColor(0, 0, 0));
    // A point in the face near the top left corner, inside the border and away from the centred
    // text.
    EXPECT_EQ(QColor(image.pixel(5, 3)), cell_red);
    // On the highlighted button face and stripe are the same red, so its pixels cannot tell them
    // apart. SELECT still has a white face, which shows that the stripe is drawn by itself.
    const QImage plain = panel.select_cell->grab().toImage();
    EXPECT_EQ(QColor(plain.pixel(plain.width() - 2, mid)), cell_red);
    EXPECT_EQ(QColor(plain.pixel(5, 3)), QColor(255, 255, 255));
}

TEST_F(MarkupPanel, ClickingAToolHighlightsItAloneInItsGroupColour) {
    struct Case {
        // A pointer to member, because the table describes buttons of a panel that differs from
        // test to test. It is bound to this test's panel at the click.
        TPushButton* AnnotateWidget::*button;
        const char* name;
        QColor colour;
    };
    const Case cases[] = {
        {&AnnotateWidget::select_cell, "select_cell", cell_red},
        {&AnnotateWidget::draw_cell, "draw_cell", cell_red},
        {&AnnotateWidget::edit_cell, "edit_cell", cell_red},
        {&AnnotateWidget::draw_eval_region, "draw_eval", eval_orange},
        {&AnnotateWidget::edit_eval_region, "edit_eval", eval_orange},
        {&AnnotateWidget::select_synapse, "select_synapse", synapse_blue},
        {&AnnotateWidget::draw_synapse, "draw_synapse", synapse_blue},
        {&AnnotateWidget::edit_synapse, "edit_synapse", synapse_blue},
        {&AnnotateWidget::draw_freq_region, "draw_freq", freq_green},
        {&AnnotateWidget::edit_freq_region, "edit_freq", freq_green},
        {&AnnotateWidget::set_move_mode_button, "move", move_gray},
        {&AnnotateWidget::edit_freq_region, "edit_freq", freq_green},  // again: stays highlighted
    };
    // The rows build on each other: every click finds the highlight left by the one before, MOVE's
    // grey at the start, and must clear it. The last row leaves edit_freq highlighted, which the
    // checks after the loop rely on.
    for (const Case& k : cases) {
        (panel.*k.button)->click();
        EXPECT_EQ(highlighted(), (std::pair<std::string, QColor>{k.name, k.colour})) << k.name;
    }
    // Buttons without a highlight and the chooser leave it where it is.
    for (TPushButton* b : {panel.zoom_in_button, panel.zoom_out_button, panel.reset_view_button,
                           panel.clear_eval_region, panel.switch_freq_region, panel.clear_freq_region})
        b->click();
    // Index 1 is OHC. The chooser starts at IHC, so this is a real change of the cell type and not
    // a call without effect.
    panel.celltype_combobox->setCurrentIndex(1);
    EXPECT_EQ(highlighted(), (std::pair<std::string, QColor>{"edit_freq", freq_green}));
    // Group styles are not the clicks' business.
    EXPECT_EQ(panel.selected_group(), std::nullopt);
}

TEST_F(MarkupPanel, GroupAndKeyTableHighlightsOneButton) {
    struct Case {
        const char* group;
        const char* key;
        const char* name;  // "" for none
        QColor colour;
    };
    // Eval and Frequency have no SELECT button, so "S" finds nothing there, and "M" works in
    // Navigate alone. The last two rows show that keys are matched by case and that an empty key
    // is no button.
    const Case cases[] = {
        {"Cell", "S", "select_cell", cell_red},      {"Cell", "D", "draw_cell", cell_red},
        {"Cell", "E", "edit_cell", cell_red},        {"Cell", "M", "", {}},
        {"Eval", "S", "", {}},                          {"Eval", "D", "draw_eval", eval_orange},
        {"Eval", "E", "edit_eval", eval_orange},     {"Eval", "M", "", {}},
        {"Synapse", "S", "select_synapse", synapse_blue}, {"Synapse", "D", "draw_synapse", synapse_blue},
        {"Synapse", "E", "edit_synapse", synapse_blue}, {"Synapse", "M", "", {}},
        {"Frequency", "S", "", {}},                     {"Frequency", "D", "draw_freq", freq_green},
        {"Frequency", "E", "edit_freq", freq_green}, {"Frequency", "M", "", {}},
        {"Navigate", "S", "", {}},                      {"Navigate", "D", "", {}},
        {"Navigate", "E", "", {}},                      {"Navigate", "M", "move", move_gray},
        {"Cell", "s", "", {}},                          {"Cell", "", "", {}},
    };
    for (const Case& k : cases) {
        panel.draw_synapse->click();  // some earlier highlight to be cleared
        // The group selection outlives a round of the loop, so it is dropped here and each row
        // starts with no group selected and all boxes plain.
        panel.reset_subdomain_style();
        panel.highlight_subdomain(k.group);
        EXPECT_EQ(panel.selected_group(), QString(k.group));
        // With a group selected, a key that has no button still clears the old highlight: for Cell
        // and "M" the blue of DRAW is gone and no button is coloured. Without a selected group the
        // same call leaves the highlight alone, as the next test shows.
        panel.highlight_button(k.key);
        const auto [name, colour] = highlighted();
        EXPECT_EQ(name, k.name) << k.group << "/" << k.key;
        // Rows without a button have an invalid colour as a filler, so the colour is compared just
        // for rows that name one.
        if (*k.name) {
            EXPECT_EQ(colour, k.colour) << k.group << "/" << k.key;
        }
    }
}

// One long sequence in which each step starts from the state the last one left. Moving or dropping
// a step changes what the later ones expect.
TEST_F(MarkupPanel, GroupHighlightFollowsItsRules) {
    const QString dark = QString::fromStdString(expected_group_style("darkgray", "6"));
    const QString plain = QString::fromStdString(expected_group_style("None", "6"));

    // No selected group: a key changes nothing, MOVE keeps its grey.
    panel.highlight_button("D");
    EXPECT_EQ(highlighted(), (std::pair<std::string, QColor>{"move", move_gray}));

    panel.highlight_subdomain("Eval");
    EXPECT_EQ(panel.eval_region_group->styleSheet(), dark);
    EXPECT_EQ(panel.cell_group->styleSheet(), plain);
    EXPECT_EQ(panel.selected_group(), QString("Eval"));

    // Unknown keys change no group and keep the selection.
    for (const char* key : {"Eval Region", "cell", ""}) {
        // "Eval Region" is the title of the very group that is selected, and it is still no key.
        panel.highlight_subdomain(key);
        EXPECT_EQ(panel.selected_group(), QString("Eval")) << key;
    }
    EXPECT_EQ(panel.move_group->styleSheet(), plain);

    // Without a reset both groups stay dark.
    panel.highlight_subdomain("Cell");
    // highlight_subdomain does not undo an earlier group. The selection moves to the latest one
    // while the boxes add up, so a caller who wants a single dark box has to call
    // reset_subdomain_style first.
    panel.highlight_subdomain("Synapse");
    EXPECT_EQ(panel.cell_group->styleSheet(), dark);
    EXPECT_EQ(panel.synapse_region_group->styleSheet(), dark);
    EXPECT_EQ(panel.selected_group(), QString("Synapse"));

    // A disabled panel ignores highlights but is reset all the same.
    panel.setEnabled(false);
    panel.highlight_subdomain("Navigate");
    EXPECT_EQ(panel.move_group->styleSheet(), plain);
    EXPECT_EQ(panel.selected_group(), QString("Synapse"));
    // The refused "Navigate" left Synapse selected, so "E" lands on the synapse group's EDIT
    // button.
    panel.highlight_button("E");  // no enabled test here
    EXPECT_EQ(highlighted(), (std::pair<std::string, QColor>{"edit_synapse", synapse_blue}));
    // Resets the boxes and the selection but no button colour: edit_synapse is still blue in the
    // last check of this test.
    panel.reset_subdomain_style();
    for (QGroupBox* box : {panel.move_group, panel.cell_group, panel.synapse_region_group, panel.eval_region_group,
                           panel.freq_region_group})
        EXPECT_EQ(box->styleSheet(), plain);
    EXPECT_EQ(panel.selected_group(), std::nullopt);

    // After a reset a key changes nothing, even with a button coloured.
    panel.highlight_button("S");
    EXPECT_EQ(highlighted(), (std::pair<std::string, QColor>{"edit_synapse", synapse_blue}));
}

TEST_F(MarkupPanel, AHighlightedGroupIsDrawnDarkGrey) {
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, tarnel::testing::kWaitLimitMs));
    panel.highlight_subdomain("Cell");
    // A snapshot: later style changes do not reach it, so the state after the reset needs a second
    // grab.
    const QImage image = panel.grab().toImage();
    // The frame's edge below the title: dark in the Cell group, plain in the Synapse group.
    const auto at = [&](QWidget* w, int x, int y) { return QColor(image.pixel(w->mapTo(&panel, QPoint(x, y)))); };
    // The style sheet name "darkgray" is 169 in each channel. Qt::darkGray is a different, darker
    // grey and would not match.
    const QColor dark(169, 169, 169);
    // The bottom left pixel of the box. With a border of 0px and a radius of 0px the background
    // reaches right into the corner.
    EXPECT_EQ(at(panel.cell_group, 0, panel.cell_group->height() - 1), dark);
    EXPECT_NE(at(panel.synapse_region_group, 0, panel.synapse_region_group->height() - 1), dark);
    panel.reset_subdomain_style();
    const QImage plain = panel.grab().toImage();
    // Maps the point by hand because the helper above reads the first image, taken while the group
    // was still dark.
    EXPECT_NE(QColor(plain.pixel(panel.cell_group->mapTo(&panel, QPoint(0, panel.cell_group->height() - 1)))), dark);
}

TEST_F(MarkupPanel, ResetClearsEveryFaceAndKeepsEveryStripe) {
    // A colour that no group uses, set on all fourteen buttons at once, so a button the reset
    // forgets shows up by name in highlighted().
    for (const auto& [name, button] : bordered()) button->setBackgroundColor(QColor(1, 2, 3));
    const QString zoom_sheet = panel.zoom_in_button->styleSheet();
    panel.reset_all_button_styles();
    EXPECT_EQ(highlighted().first, "");
    for (const auto& [name, button] : bordered()) {
        EXPECT_EQ(button->border_width, "1px 3px 1px 1px") << name;
        // The field alone would not prove it: the reset writes the style sheet anew, and the
        // border must be in that text to be drawn.
        EXPECT_TRUE(button->styleSheet().contains("border-width: 1px 3px 1px 1px;")) << name;
    }
    // The zoom button is outside the reset, so its style sheet must come through unchanged to the
    // letter.
    EXPECT_EQ(panel.zoom_in_button->styleSheet(), zoom_sheet);
}

}  // namespace
