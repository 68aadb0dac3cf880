// The metadata form: what it shows of default, mirrored and odd records,
// how edits go back into the current candidate or the default, the row
// change that picks the candidate, and APPLY TO ALL.
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>

#include "tests/gui/intake_panel/intake_fixtures.h"
#include "tests/support/test_support.h"
#include "widgets/tapper.h"

namespace {

using namespace intake_fixtures;
using tarnel::Number;
using tarnel::test_support::stdout_of;

using PanelForm = Panel;

// Snapshot of the eight form fields, so that one comparison covers the whole form and a record
// filled in wrongly shows every differing field at once. The cases below fill it by position, so
// the order of the members is part of their meaning.
struct Shown {
    QString px_size;  // as the box says it
    QString animal;
    int order;
    QString red, green, blue, microscope, zoom;
    bool operator==(const Shown&) const = default;
};

// Lets GoogleTest print a readable form when a comparison fails. The stains stand between brackets
// and bars so that empty ones remain visible, as in "[||]".
std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << s.px_size.toStdString() << " " << s.animal.toStdString() << " " << s.order << " [" << s.red.toStdString() << "|"
              << s.green.toStdString() << "|" << s.blue.toStdString() << "] " << s.microscope.toStdString() << " "
              << s.zoom.toStdString();
}

// Reads the pixel size as text, because "Not set" and sizes above the box's maximum can't be told
// from its number alone. The order box is read as a number, which shows the clamping.
Shown shown(const ImportImageWidget& p) {
    return {p.px_size_input->text(),           p.animal_selector->currentText(), p.piece_ordering_input->value(),
            p.red_channel_label->text(),       p.green_channel_label->text(),    p.blue_channel_label->text(),
            p.microscopy_selector->currentText(), p.zoom_selector->text()};
}

TEST_F(PanelForm, TheFormShowsDefaultMirroredAndOddRecordsAsDecided) {
    // A new panel's order box has the range 0 to 0, so without this the mirrored order 3 would be
    // clamped to 0. With a maximum of 5, order 3 is shown as it is and the 99 further down is cut
    // to 5.
    panel.piece_ordering_input->setMaximum(5);
    ImportCandidateDict mirrored{.filename = "/x/a.tif", .px_size = Number(250), .animal = "Mouse", .piece_order = 3,
                                 .stains = StainLabelDict{"DAPI", "Myo7a", "CtBP2"}, .microscope = "Confocal",
                                 .zoom = "63x", .list_item = nullptr, .from_piece = true};
    // Differs from a default record: the stain map is present but its three entries are empty, and
    // the fields have to show that as empty text, not as "Unspecified".
    ImportCandidateDict unset{.filename = "/x/b.tif", .px_size = std::nullopt, .animal = std::nullopt,
                              .piece_order = std::nullopt, .stains = StainLabelDict{}, .microscope = std::nullopt,
                              .zoom = std::nullopt, .list_item = nullptr, .from_piece = true};
    ImportCandidateDict odd = unset;
    odd.px_size = Number(287.5);  // shown rounded, halves to even
    odd.animal = "Rat";           // not an item: item 0
    odd.microscope = "Lightsheet";
    odd.piece_order = 0;
    odd.stains = std::nullopt;    // no map at all: three empty fields
    ImportCandidateDict large = mirrored;
    // Above the box's maximum of 9999, yet expected in full as "123456". The order of 99 in the
    // same record is clamped instead, so the two boxes treat values out of range differently.
    large.px_size = Number(123456);
    large.piece_order = 99;
    const struct {
        const char* name;
        ImportCandidateDict record;
        Shown want;
    } cases[] = {
        {"default", ImportCandidateDict{}, {"288", "Mouse", 0, "Unspecified", "Unspecified", "Unspecified", "Unspecified", "Unspecified"}},
        {"mirrored", mirrored, {"250", "Mouse", 3, "DAPI", "Myo7a", "CtBP2", "Confocal", "63x"}},
        {"unset", unset, {"Not set", "Mouse", 0, "", "", "", "Unspecified", ""}},
        {"odd", odd, {"288", "Mouse", 0, "", "", "", "Unspecified", ""}},
        {"beyond the boxes", large, {"123456", "Mouse", 5, "DAPI", "Myo7a", "CtBP2", "Confocal", "63x"}},
    };
    QSignalSpy flag(panel.was_changed, &Listener::valueChanged);
    for (const auto& c : cases) {
        // Index 4 is "SEM", which none of the records hold, so a fill that left the selector alone
        // would fail the comparison.
        panel.microscopy_selector->setCurrentIndex(4);  // something else first (an edit)
        // The index change above has raised the flag, and lowering it emits a signal of its own.
        // The spy is therefore cleared after this line, and whatever it then holds comes from the
        // fill.
        panel.was_changed->setValue(false);
        flag.clear();
        panel._populate_fields_from_candidate(c.record);
        EXPECT_EQ(shown(panel), c.want) << c.name;
        EXPECT_EQ(flag.size(), 0) << c.name;  // filling reaches no edit handler
    }
    // The record keeps its own texts until the form is read back into it.
    EXPECT_EQ(odd.animal, "Rat");
    // The last record filled in showed 123456; that the default still holds 288 means that filling
    // the form did not write the shown size back.
    EXPECT_EQ(panel.default_candidate.px_size, Number(288));
}

TEST_F(PanelForm, EditsOnAnEmptyListBecomeTheDefaultForImagesAddedNext) {
    panel.px_size_input->setValue(300);
    // setText does not emit editingFinished, so the test emits it by hand. The spin box above
    // needs no such step, since setValue signals a changed value by itself.
    panel.red_channel_label->setText("DAPI");
    emit panel.red_channel_label->editingFinished();
    panel.zoom_selector->setText("20x");
    // An edit of a listed candidate prints its origin as "True" or "False"; with an empty list,
    // where the default takes the edit, nothing is printed.
    const std::string out = stdout_of([&] { emit panel.zoom_selector->editingFinished(); });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(panel.update_button->isEnabled());
    EXPECT_FALSE(panel.default_candidate.filename.has_value());
    // Even without a file name the default carries a list item, with empty text. ASSERT stops the
    // test here before a null item would be dereferenced.
    ASSERT_TRUE(panel.default_candidate.list_item);
    EXPECT_EQ(panel.default_candidate.list_item->text(), "");
    EXPECT_EQ(panel.default_candidate.px_size, Number(300));

    add_files({"a.tif", "b.tif"});
    for (const auto& c : panel.candidate_pieces) {
        EXPECT_EQ(c.px_size, Number(300));
        EXPECT_EQ(c.stains->red, "DAPI");
        EXPECT_EQ(c.zoom, "20x");
        EXPECT_NE(c.list_item, panel.default_candidate.list_item);  // each its own row
    }
    // Copies of the default, never the default itself.
    auto copy = panel._get_default_candidate();
    copy.filename = "/elsewhere.tif";
    EXPECT_FALSE(panel.default_candidate.filename.has_value());
    EXPECT_FALSE(panel._get_default_candidate().filename.has_value());
}

TEST_F(PanelForm, AnEditReplacesTheCurrentCandidateKeepingItsRowAndOrigin) {
    add_files({"a.tif", "b.tif"});
    // Set by hand so that the two rows differ in origin: row 0 must print "True" and row 1
    // "False", and neither edit may change the flag.
    panel.candidate_pieces[0].from_piece = true;
    const struct {
        int row;
        const char* printed;
    } cases[] = {{0, "True\n"}, {1, "False\n"}};
    for (const auto& c : cases) {
        panel.piece_name_list->setCurrentRow(c.row);
        // Row item and path are taken before the edit, because the edit replaces the record at
        // this index; the new record has to carry both over.
        const auto row_item = panel.candidate_pieces[c.row].list_item;
        const auto path = panel.candidate_pieces[c.row].filename;
        panel.zoom_selector->setText(QString("zoom %1").arg(c.row));
        EXPECT_EQ(stdout_of([&] { emit panel.zoom_selector->editingFinished(); }), c.printed);
        const auto& now = panel.candidate_pieces[c.row];
        EXPECT_EQ(now.zoom, "zoom " + std::to_string(c.row));
        EXPECT_EQ(now.list_item, row_item);
        EXPECT_EQ(now.filename, path);
        EXPECT_EQ(now.from_piece, c.row == 0);
    }
    // Pixel size 0 in the form is a size of 0, as given.
    panel.px_size_input->setValue(0);
    // The loop ended on row 1, so that is the candidate edited. "Not set" lies at -1 in the box,
    // which leaves 0 free to be a real size.
    EXPECT_EQ(panel.candidate_pieces[1].px_size, Number(0));
    // Without a current row the last candidate is the one edited.
    panel.piece_name_list->setCurrentRow(-1);
    // Row -1 means no current row. With two candidates the edit must land on index 1, and "zoom 0"
    // at index 0 must survive.
    panel.zoom_selector->setText("last");
    emit panel.zoom_selector->editingFinished();
    EXPECT_EQ(panel.candidate_pieces[1].zoom, "last");
    EXPECT_EQ(panel.candidate_pieces[0].zoom, "zoom 0");
    // Reading the form makes the same choice as an edit: with no current row, file name and origin
    // come from the last candidate.
    const auto read = panel._candidate_from_fields();
    EXPECT_EQ(read.filename, panel.candidate_pieces[1].filename);
    EXPECT_FALSE(read.from_piece);
}

TEST_F(PanelForm, TheCurrentRowPicksTheCandidateAndTheRemoveButtonsLook) {
    add_files({"a.tif", "b.tif"});
    panel.candidate_pieces[0].from_piece = true;
    // Written straight into the record, past the form, so the text can reach the zoom field only
    // when the row change fills the form from this candidate.
    panel.candidate_pieces[0].zoom = "mirrored";
    // Adding files leaves the last row current, so going to row 0 is a real change. Setting the
    // row that is already current would emit no signal and fill nothing.
    panel.piece_name_list->setCurrentRow(0);
    EXPECT_TRUE(panel.remove_piece_button->danger_button);
    EXPECT_EQ(panel.zoom_selector->text(), "mirrored");
    panel.piece_name_list->setCurrentRow(1);
    EXPECT_FALSE(panel.remove_piece_button->danger_button);
    EXPECT_EQ(panel.zoom_selector->text(), "Unspecified");
    panel.piece_name_list->setCurrentRow(0);
    // Called directly with an index that has no candidate. -1 takes the danger look off the button
    // but leaves the fields alone, and 7, past the two candidates, must be tolerated as well.
    panel.onItemChange(-1);
    EXPECT_FALSE(panel.remove_piece_button->danger_button);
    EXPECT_EQ(panel.zoom_selector->text(), "mirrored");  // the form stays
    panel.onItemChange(7);
    EXPECT_EQ(panel.zoom_selector->text(), "mirrored");
}

TEST_F(PanelForm, ApplyToAllGivesEveryCandidateTheOptionalMetadataOnly) {
    panel.apply_metadata_to_all_button->click();  // nothing to apply to
    EXPECT_TRUE(panel.candidate_pieces.empty());

    auto piece = add_piece(cochlea, "/m/p.tif", 5, 0);
    piece->set_xy_pixel_size(Number(100.5));
    panel.set_state(cochlea);
    add_files({"a.tif", "b.tif"});
    // Adding files may have touched the flag; it starts from false here so that the check at the
    // end speaks for the button alone.
    panel.was_changed->setValue(false);
    panel.red_channel_label->setText("R");
    panel.green_channel_label->setText("G");
    panel.blue_channel_label->setText("B");
    panel.zoom_selector->setText("10x");
    // Changing the selector counts as an edit and would raise the flag and rewrite the current
    // candidate. Blocking its signals leaves APPLY TO ALL as the one way "SEM" can reach the
    // records; the setText calls above need no block, as they do not emit editingFinished.
    panel.microscopy_selector->blockSignals(true);
    panel.microscopy_selector->setCurrentText("SEM");
    panel.microscopy_selector->blockSignals(false);
    // A copy, not a reference, so the values from before the click remain for comparison with each
    // candidate afterwards.
    const auto before = panel.candidate_pieces;
    panel.apply_metadata_to_all_button->click();
    // One candidate mirrored from the piece by set_state plus the two added files; the ASSERT
    // guards the indexing in the loop.
    ASSERT_EQ(panel.candidate_pieces.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& c = panel.candidate_pieces[i];
        EXPECT_EQ(c.stains, (StainLabelDict{"R", "G", "B"}));
        EXPECT_EQ(c.microscope, "SEM");
        EXPECT_EQ(c.zoom, "10x");
        EXPECT_EQ(c.filename, before[i].filename);
        EXPECT_EQ(c.px_size, before[i].px_size);
        EXPECT_EQ(c.animal, before[i].animal);
        EXPECT_EQ(c.piece_order, before[i].piece_order);
        EXPECT_EQ(c.list_item, before[i].list_item);
        EXPECT_EQ(c.from_piece, before[i].from_piece);
    }
    // The loop only compares with the copy taken before the click. This pins the value itself, so
    // a fraction lost earlier, while the piece was mirrored, would show too.
    EXPECT_EQ(panel.candidate_pieces[0].px_size, Number(100.5));
    EXPECT_FALSE(panel.was_changed->value());  // UPDATE not enabled by it
    EXPECT_FALSE(panel.update_button->isEnabled());
    EXPECT_FALSE(piece->microscopy_type.has_value());  // pieces only through UPDATE
}

TEST_F(PanelForm, AMirroredPieceGivesItsValuesAsTheyAre) {
    auto bare = std::make_shared<Piece>(small_image(), "/m/bare.tif", 3, cochlea);
    const auto c = ImportImageWidget::_candidate_from_piece(*bare);
    EXPECT_EQ(c.filename, "/m/bare.tif");
    // Tests presence, not value: an optional holding 0 would count as set and fail here.
    EXPECT_FALSE(c.px_size || c.animal || c.piece_order || c.microscope || c.zoom);
    // A piece without stain labels gives a map with empty entries, not a missing map.
    ASSERT_TRUE(c.stains.has_value());
    EXPECT_EQ(*c.stains, StainLabelDict{});
    ASSERT_TRUE(c.list_item);
    EXPECT_EQ(c.list_item->text(), "/m/bare.tif");
    EXPECT_TRUE(c.from_piece);

    bare->set_xy_pixel_size(Number(200));
    bare->set_animal("Mouse");
    bare->set_relative_order(4);
    bare->set_stain_labels(StainLabelDict{"a", "b", "c"});
    bare->set_microscopy_zoom("5x");
    // The first candidate was built from the values the piece had then, so the setters above call
    // for a second one.
    const auto full = ImportImageWidget::_candidate_from_piece(*bare);
    EXPECT_EQ(full.px_size, Number(200));
    EXPECT_EQ(full.animal, "Mouse");
    EXPECT_EQ(full.piece_order, 4);
    EXPECT_EQ(full.stains, (StainLabelDict{"a", "b", "c"}));
    EXPECT_EQ(full.zoom, "5x");
}

}  // namespace
