// The import panel's frame: what a new panel shows, the signal fence, the
// two change flags and their buttons, the calls the shell makes, the
// confirmation boxes, and the two small widgets of the module.
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include "tests/gui/intake_panel/intake_fixtures.h"
#include "tests/support/test_support.h"
#include "widgets/tapper.h"

namespace {

using namespace intake_fixtures;
using tarnel::test_support::stdout_of;

using PanelFrame = Panel;

// Returns the texts in index order, so comparing the lists checks the order too. That order
// matters, because tests choose the microscope by its index.
QStringList items_of(const QComboBox& box) {
    QStringList out;
    for (int i = 0; i < box.count(); ++i) out << box.itemText(i);
    return out;
}

TEST_F(PanelFrame, ANewPanelShowsTheDefaultsWithImportAndUpdateDisabled) {
    EXPECT_EQ(panel.piece_name_list->count(), 0);
    EXPECT_TRUE(panel.candidate_pieces.empty());
    EXPECT_FALSE(panel.was_changed->value());
    EXPECT_FALSE(panel.new_candidate_added->value());
    EXPECT_FALSE(panel.import_button->isEnabled());
    EXPECT_FALSE(panel.update_button->isEnabled());
    // The faded text colour belongs to the disabled state; the flag test below expects the same
    // rule whenever a flag goes back to false.
    EXPECT_TRUE(panel.import_button->styleSheet().contains("color: rgba(0,0,0,100);"));
    // These five don't depend on the two flags and can be pressed even while the list is empty.
    for (TPushButton* b : {panel.add_piece_button, panel.remove_piece_button, panel.remove_all_button,
                           panel.cancel_button, panel.apply_metadata_to_all_button})
        EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    EXPECT_EQ(panel.px_size_input->value(), 288);
    EXPECT_EQ(panel.animal_selector->currentText(), "Mouse");
    EXPECT_EQ(panel.piece_ordering_input->value(), 0);
    for (QLineEdit* e : {panel.red_channel_label, panel.green_channel_label, panel.blue_channel_label, panel.zoom_selector})
        EXPECT_EQ(e->text(), "Unspecified");
    EXPECT_EQ(panel.microscopy_selector->currentIndex(), 0);

    // This button starts plain and turns to the danger look only while the current row is a
    // candidate that came from a piece. The buttons below have their look from the start.
    EXPECT_FALSE(panel.remove_piece_button->danger_button || panel.remove_piece_button->warning_button);
    EXPECT_TRUE(panel.remove_all_button->danger_button);
    EXPECT_TRUE(panel.cancel_button->warning_button);
    EXPECT_TRUE(panel.apply_metadata_to_all_button->warning_button);
    EXPECT_EQ(panel.apply_metadata_to_all_button->width(), 120);
    EXPECT_EQ(panel.import_button->toolTip(), "Imports new images");
    EXPECT_EQ(panel.cancel_button->toolTip(), "Aborts imports or update");
    EXPECT_EQ(panel.update_button->toolTip(), "Saves updates to piece metadata");
    EXPECT_EQ(panel.add_piece_button->toolTip(), "");

    EXPECT_EQ(items_of(*panel.animal_selector), QStringList{"Mouse"});
    EXPECT_EQ(items_of(*panel.microscopy_selector),
              (QStringList{"Unspecified", "Confocal", "Widefield", "Brightfield", "SEM", "Epifluorescence"}));
    EXPECT_EQ(panel.px_size_input->minimum(), -1);  // "Not set", below the sizes
    EXPECT_EQ(panel.px_size_input->maximum(), 9999);
    EXPECT_EQ(panel.piece_ordering_input->minimum(), 0);
    // With no candidates the range is 0 to 0, so the box clamps any other order to 0. A test that
    // needs a higher order on an empty panel must raise the maximum first.
    EXPECT_EQ(panel.piece_ordering_input->maximum(), 0);
    // Without a parent the panel is a window of its own, and it stays hidden until show is called.
    EXPECT_EQ(panel.parent(), nullptr);
    EXPECT_TRUE(panel.isWindow());
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(PanelFrame, TheFormHasItsTwoGroupsWithTheirRowsInOrder) {
    // Keyed by group title, so the result does not depend on the order in which findChildren
    // returns the groups; within a group the labels keep their row order.
    std::map<QString, QStringList> rows;
    for (QGroupBox* group : panel.findChildren<QGroupBox*>()) {
        // Only label cells that hold a QLabel are collected. A form row without a label would be
        // passed over, not reported as an empty text.
        for (QFormLayout* form : group->findChildren<QFormLayout*>())
            for (int r = 0; r < form->rowCount(); ++r)
                if (auto* item = form->itemAt(r, QFormLayout::LabelRole))
                    if (auto* label = qobject_cast<QLabel*>(item->widget())) rows[group->title()] << label->text();
    }
    EXPECT_EQ(rows["Required Metadata"], (QStringList{"Pixel Size (nm)", "Animal", "Piece Order"}));
    EXPECT_EQ(rows["Optional Metadata"], (QStringList{"Red Stain", "Green Stain", "Blue Stain", "Microscope", "Zoom"}));
    EXPECT_EQ(panel.pieces_label->text(), "Pieces");
}

TEST_F(PanelFrame, EachInputReachesOnlyItsOwnHandler) {
    // An edit of a metadata input is an edit (UPDATE becomes possible); the
    // order box and the list go to their own handlers.
    // Each edit on its own panel.
    auto edit_sets_flag = [&](auto&& edit) {
        // A fresh panel for each edit, because the flag stays up once raised and would make every
        // later case pass.
        ScriptedPanel fresh(cochlea);
        edit(fresh);
        return fresh.was_changed->value();
    };
    // 300 differs from the initial 288. Setting 288 again would emit no signal and leave the flag
    // down.
    EXPECT_TRUE(edit_sets_flag([](ScriptedPanel& p) { p.px_size_input->setValue(300); }));
    EXPECT_TRUE(edit_sets_flag([](ScriptedPanel& p) { emit p.red_channel_label->editingFinished(); }));
    EXPECT_TRUE(edit_sets_flag([](ScriptedPanel& p) { emit p.green_channel_label->editingFinished(); }));
    EXPECT_TRUE(edit_sets_flag([](ScriptedPanel& p) { emit p.blue_channel_label->editingFinished(); }));
    EXPECT_TRUE(edit_sets_flag([](ScriptedPanel& p) { p.microscopy_selector->setCurrentIndex(2); }));
    EXPECT_TRUE(edit_sets_flag([](ScriptedPanel& p) { emit p.zoom_selector->editingFinished(); }));
    // The selector has a single item, so its index cannot change here; the signal is emitted by
    // hand to test the connection.
    EXPECT_TRUE(edit_sets_flag([](ScriptedPanel& p) { emit p.animal_selector->currentIndexChanged(0); }));
    // The order box holds 0 in a range of 0 to 0 and the list is empty, so these two signals are
    // emitted by hand as well, with the values the widgets already have.
    EXPECT_FALSE(edit_sets_flag([](ScriptedPanel& p) { emit p.piece_ordering_input->valueChanged(0); }));
    EXPECT_FALSE(edit_sets_flag([](ScriptedPanel& p) { emit p.piece_name_list->currentRowChanged(-1); }));
}

TEST_F(PanelFrame, TheFenceBlocksFifteenWidgetsAndAlwaysUnblocksThemAll) {
    const std::vector<QWidget*> fenced{
        panel.piece_name_list,    panel.add_piece_button,    panel.remove_all_button,  panel.remove_piece_button,
        panel.import_button,      panel.cancel_button,       panel.update_button,      panel.px_size_input,
        panel.piece_ordering_input, panel.animal_selector,   panel.red_channel_label,  panel.green_channel_label,
        panel.blue_channel_label, panel.microscopy_selector, panel.zoom_selector};
    panel.zoom_selector->blockSignals(true);  // blocked before: unblocked all the same
    panel.disable_slots();
    for (QWidget* w : fenced) EXPECT_TRUE(w->signalsBlocked()) << w->metaObject()->className();
    // APPLY TO ALL stands outside the fence, so a click on it would still be delivered while the
    // others are silent.
    EXPECT_FALSE(panel.apply_metadata_to_all_button->signalsBlocked());
    // Unblocks without regard to the earlier state, so the fence does not nest: an inner pair of
    // calls would already reopen the widgets for the outer one.
    panel.enable_slots();
    for (QWidget* w : fenced) EXPECT_FALSE(w->signalsBlocked());
}

TEST(IntakeListener, EmitsOnlyOnAChangeAndBeforeStoring) {
    // A plain TEST has no panel fixture behind it, so it asks for the application itself.
    tarnel::testing::application<QApplication>();
    Listener flag(false);
    std::vector<std::pair<bool, bool>> seen;  // (argument, value read during the signal)
    // The lambda runs during setValue, so value() read inside it shows whether the new value has
    // been stored yet.
    QObject::connect(&flag, &Listener::valueChanged, [&](bool v) { seen.emplace_back(v, flag.value()); });
    flag.setValue(false);
    EXPECT_TRUE(seen.empty());
    flag.setValue(true);
    flag.setValue(true);
    flag.setValue(false);
    // Four calls give two signals. The first false and the second true change nothing; the true
    // arrives while false is still stored, and the last false while true is. A handler must
    // therefore use its argument, since value() still gives the old state.
    EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}));
    EXPECT_FALSE(flag.value());
    EXPECT_EQ(flag.parent(), nullptr);
}

TEST_F(PanelFrame, TheFlagsEnableAndDisableTheirButtonsWithTheirTextColours) {
    const struct {
        Listener* flag;
        TPushButton* button;
    } pairs[] = {{panel.was_changed, panel.update_button}, {panel.new_candidate_added, panel.import_button}};
    for (const auto& p : pairs) {
        // Going up and down again in one pass checks both directions, and that the text colour
        // changes along with the enabled state.
        p.flag->setValue(true);
        EXPECT_TRUE(p.button->isEnabled());
        EXPECT_TRUE(p.button->styleSheet().contains("color: black;"));
        p.flag->setValue(false);
        EXPECT_FALSE(p.button->isEnabled());
        EXPECT_TRUE(p.button->styleSheet().contains("color: rgba(0,0,0,100);"));
    }
    // The slots follow their argument, not the flag.
    panel.enableImportButton(true);
    EXPECT_TRUE(panel.import_button->isEnabled());
    // The slot was called without touching the flag, so the button is enabled while the flag stays
    // false. A slot that looked at the flag would be one step behind, because the signal comes
    // before the value is stored.
    EXPECT_FALSE(panel.new_candidate_added->value());
}

TEST_F(PanelFrame, TooltipsAndHeightsAreTheShellsToSet) {
    // Taken before the calls below, to show afterwards that the natural height of this button has
    // not moved.
    const int clear_height = panel.remove_all_button->sizeHint().height();
    // Called twice, since a repeated call must give the same texts. Import, cancel and update
    // already had tooltips from construction, and these replace them.
    panel.set_tooltips();
    panel.set_tooltips();
    const std::pair<TPushButton*, const char*> tips[] = {
        {panel.add_piece_button, "Adds a piece for import"},
        {panel.remove_piece_button, "Removes a piece from import. Will delte a piece that's already been imported."},
        {panel.remove_all_button, "Removes all pieces and associated data."},
        {panel.import_button, "Imports all pieces and loads them into memory."},
        {panel.cancel_button, "Cancels the import"},
        {panel.update_button, "Saves any changed piece metadata."},
    };
    for (const auto& [button, tip] : tips) EXPECT_EQ(button->toolTip(), tip);
    EXPECT_EQ(panel.apply_metadata_to_all_button->toolTip(), "");

    panel.set_button_heights(40);
    for (TPushButton* b : {panel.add_piece_button, panel.remove_piece_button, panel.cancel_button,
                           panel.update_button, panel.import_button}) {
        // Minimum and maximum both at 40 fix the height, so a layout can neither stretch nor
        // squeeze these five buttons.
        EXPECT_EQ(b->minimumHeight(), 40);
        EXPECT_EQ(b->maximumHeight(), 40);
    }
    // REMOVE ALL and APPLY TO ALL are left out of the height setting, as is checked here for both.
    EXPECT_NE(panel.remove_all_button->maximumHeight(), 40);
    EXPECT_NE(panel.apply_metadata_to_all_button->maximumHeight(), 40);
    EXPECT_EQ(panel.remove_all_button->sizeHint().height(), clear_height);
}

TEST_F(PanelFrame, ConfirmationBoxesAskWithOkAndCancelCancelFirst) {
    const struct {
        // The boxes have no parent that would delete them, so the caller owns each one through
        // this pointer.
        std::unique_ptr<QMessageBox> box;
        const char* text;
        const char* informative;
    } boxes[] = {
        {ImportImageWidget::delete_box(), "Are you sure you want to delete?",
         "You are attempting to delete a piece, image data, and all associated annotations. This action cannot be "
         "undone."},
        {ImportImageWidget::clear_box(), "Are you sure you want to clear?",
         "You are attempting to clear all imports, image data, and all associated annotations. This action cannot "
         "be undone."},
    };
    for (const auto& b : boxes) {
        EXPECT_EQ(b.box->text(), b.text);
        EXPECT_EQ(b.box->informativeText(), b.informative);
        EXPECT_EQ(b.box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
        // Cancel is the default button, so pressing Enter without reading dismisses the question
        // instead of deleting.
        EXPECT_EQ(b.box->defaultButton(), b.box->button(QMessageBox::Cancel));
        EXPECT_EQ(b.box->parent(), nullptr);
        EXPECT_EQ(b.box->windowTitle(), "");
        EXPECT_EQ(b.box->icon(), QMessageBox::NoIcon);
    }
}

TEST_F(PanelFrame, ShowMakesTheBaseRowCurrentAndFillsTheForm) {
    ScriptedPanel empty(cochlea);
    empty.show();
    EXPECT_TRUE(empty.isVisible());
    // With no rows there is nothing to make current, and show must cope with that.
    EXPECT_EQ(empty.piece_name_list->currentRow(), -1);

    add({file("a.tif"), file("b.tif"), file("c.tif")});
    // Changed in the record only, behind the form's back; the box can show 111 only if show fills
    // the form from candidate 0.
    panel.candidate_pieces[0].px_size = 111;
    // Adding three files leaves the last row, 2, current. Without this precondition the check for
    // row 0 after show would prove nothing.
    ASSERT_EQ(panel.piece_name_list->currentRow(), 2);
    panel.show();
    EXPECT_EQ(panel.piece_name_list->currentRow(), 0);
    // A list widget keeps the current row and the selection apart, so both are checked.
    EXPECT_EQ(panel.piece_name_list->selectedItems(), QList<QListWidgetItem*>{panel.piece_name_list->item(0)});
    EXPECT_EQ(panel.px_size_input->value(), 111);
    panel.close();
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(PanelFrame, RowsLiveWithTheirCandidatesAndGoWithThePanel) {
    // A weak pointer declared outside the inner scope watches the item without keeping it alive.
    std::weak_ptr<QListWidgetItem> row;
    {
        ScriptedPanel own(cochlea);
        own.answers.push_back(QStringList{file("a.tif"), file("b.tif")});
        own.add_piece_button->click();
        row = own.candidate_pieces[0].list_item;
        // Guards the test itself: a pointer that was empty from the start would also count as
        // expired at the end.
        ASSERT_FALSE(row.expired());
        // The list shows the row but does not own it.
        EXPECT_EQ(own.piece_name_list->item(0), row.lock().get());
    }
    // A QListWidget deletes the items it still holds when it is destroyed, while an item destroyed
    // earlier takes itself out of its list. As the candidates own the items, these must be
    // released before the list goes, or they would be deleted twice.
    EXPECT_TRUE(row.expired());  // deleted once, with its candidate (ASan checks the rest)
}

TEST_F(PanelFrame, APanelReadsItsCochleaOnlyWhenItNeedsPieces) {
    // Built on no cochlea at all: the frame stands, and the operations that
    // look for pieces find none.
    ScriptedPanel orphan(nullptr);
    orphan.answers.push_back(QStringList{file("a.tif")});
    orphan.add_piece_button->click();
    // Marked as coming from a piece, so that both update and removal go looking for a piece that
    // cannot be found.
    orphan.candidate_pieces[0].from_piece = true;
    QSignalSpy removed(&orphan, &ImportImageWidget::pieceRemoved);
    orphan.update_pieces_from_candidates();
    // One scripted yes, for the question asked before a candidate that came from a piece is
    // removed.
    orphan.confirmations = {true};
    orphan.remove_piece_button->click();
    EXPECT_TRUE(orphan.candidate_pieces.empty());
    // The candidate has left the list, but no piece was found for it, so there is none to announce
    // as removed.
    EXPECT_EQ(removed.size(), 0);
}

TEST(IntakeLabeledInput, ReportsWholeNumbersAndKeepsItsText) {
    tarnel::testing::application<QApplication>();
    LabeledInputWidget input("Pixels", QSize(60, 22));
    EXPECT_EQ(input.label->text(), "Pixels");
    EXPECT_EQ(input.label->size(), QSize(60, 22));
    EXPECT_EQ(input.label->minimumSize(), QSize(60, 22));
    EXPECT_EQ(input.input->maximumSize(), QSize(60, 22));
    // In a Qt input mask each # takes an optional digit, plus or minus sign, so the field has
    // seven places and can still hold texts that are not numbers, such as "4-2".
    EXPECT_EQ(input.input->inputMask(), "#######");
    EXPECT_EQ(input.layout->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(input.layout->itemAt(0)->widget(), input.label);
    EXPECT_EQ(input.layout->itemAt(1)->widget(), input.input);
    EXPECT_EQ(input.parent(), nullptr);

    QSignalSpy numbers(&input, &LabeledInputWidget::textChanges);
    const struct {
        const char* typed;
        // Empty when the typed text is not a whole number and no signal may follow.
        std::optional<int> emitted;
    } cases[] = {{"42", 42}, {"-42", -42}, {"", std::nullopt}, {"-", std::nullopt}, {"4-2", std::nullopt}};
    for (const auto& c : cases) {
        input.input->clear();
        // Under an input mask typing starts at the cursor's place, so each case begins at the
        // first one.
        input.input->setCursorPosition(0);
        QTest::keyClicks(input.input, c.typed);
        // Cleared after the typing, so that only signals caused by the Return key are counted.
        numbers.clear();
        const std::string out = stdout_of([&] { QTest::keyClick(input.input, Qt::Key_Return); });
        // The line is printed for every case, whether or not the text can be turned into a number.
        EXPECT_EQ(out, "EDITED!\n") << c.typed;
        // ASSERT, because the first entry of the spy is read just below and must exist.
        ASSERT_EQ(numbers.size(), c.emitted ? 1 : 0) << c.typed;
        if (c.emitted) {
            EXPECT_EQ(numbers[0][0].toInt(), *c.emitted);
        }
    }
    input.input->clear();
    // 1, 2 and 3 go in, a, b and c are refused without using up a place, 4 to 7 fill the remaining
    // four, and 8 finds no room.
    QTest::keyClicks(input.input, "123abc45678");
    EXPECT_EQ(input.getValue(), "1234567");  // letters refused, seven places at most

    numbers.clear();
    const std::string quiet = stdout_of([&] {
        input.setText("12");
        input.setDefaultText("34");
    });
    // Setting text from code neither prints nor signals, unlike Return. The second call replaces
    // the first, which leaves "34".
    EXPECT_EQ(quiet, "");
    EXPECT_EQ(numbers.size(), 0);
    EXPECT_EQ(input.getValue(), "34");
    input.disable();
    EXPECT_FALSE(input.input->isEnabled());
    // Disabling reaches the input alone; the label keeps its normal look.
    EXPECT_TRUE(input.label->isEnabled());
    input.enable();
    EXPECT_TRUE(input.input->isEnabled());
}

}  // namespace
