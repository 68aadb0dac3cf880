// Candidates leaving the panel: REMOVE and CLEAR with scripted confirmations,
// and a piece deleted elsewhere. Pieces are announced, never removed here.
#include <QSignalSpy>
#include <QSpinBox>

#include "tests/gui/intake_panel/intake_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using namespace intake_fixtures;
using tarnel::test_support::stdout_of;

using PanelRemoval = Panel;

// Records what pieces were announced, and what the panel held at that moment.
struct Announcements {
    // The lambda keeps this and a reference to the panel, so an instance must stay where it is and
    // be alive whenever the panel emits. The slot runs inside the emit, which makes the recorded
    // sizes those of that very moment.
    explicit Announcements(ImportImageWidget& panel) {
        QObject::connect(&panel, &ImportImageWidget::pieceRemoved, [&panel, this](const std::shared_ptr<Piece>& p) {
            pieces.push_back(p);
            candidates_then.push_back(panel.candidate_pieces.size());
            rows_then.push_back(panel.piece_name_list->count());
        });
    }
    // The three vectors grow together: entry i of each belongs to the same announcement.
    PieceList pieces;
    std::vector<std::size_t> candidates_then;
    std::vector<int> rows_then;
};

// The row above the removed one becomes current: removing row 2 of three gives row 1. Removing row
// 0 has no row above, so the new first row takes over.
TEST_F(PanelRemoval, RemoveDropsTheCurrentNewCandidateAndShowsTheRowAbove) {
    const struct {
        int current;
        std::vector<std::string> left;
        int now_current;
    } cases[] = {
        {1, {"a.tif", "c.tif"}, 0},
        {0, {"b.tif", "c.tif"}, 0},
        {2, {"a.tif", "b.tif"}, 1},
    };
    for (const auto& c : cases) {
        ScriptedPanel fresh(cochlea);
        fresh.answers.push_back(QStringList{file("a.tif"), file("b.tif"), file("c.tif")});
        fresh.add_piece_button->click();
        // A different zoom per candidate lets the form's text tell which one it shows.
        for (std::size_t i = 0; i < 3; ++i) fresh.candidate_pieces[i].zoom = "zoom " + std::to_string(i);
        fresh.piece_name_list->setCurrentRow(c.current);
        const std::weak_ptr<QListWidgetItem> row = fresh.candidate_pieces[c.current].list_item;
        Announcements heard(fresh);
        // A new file has no piece behind it, so its removal asks nothing, prints nothing and
        // announces nothing.
        const std::string out = stdout_of([&] { fresh.remove_piece_button->click(); });
        EXPECT_EQ(out, "");
        EXPECT_TRUE(fresh.boxes.isEmpty());
        EXPECT_TRUE(heard.pieces.empty());
        EXPECT_TRUE(row.expired());
        std::vector<std::string> left;
        std::vector<std::int64_t> numbered;
        for (const auto& cand : fresh.candidate_pieces) {
            left.push_back(QFileInfo(QString::fromStdString(*cand.filename)).fileName().toStdString());
            numbered.push_back(*cand.piece_order);
        }
        EXPECT_EQ(left, c.left) << c.current;
        // REMOVE closes the gap: without b, the orders 0 and 2 become 0 and 1. CANCEL, by
        // contrast, leaves gaps.
        EXPECT_EQ(numbered, (std::vector<std::int64_t>{0, 1}));
        EXPECT_EQ(fresh.piece_ordering_input->maximum(), 1);
        EXPECT_EQ(fresh.piece_name_list->currentRow(), c.now_current);
        EXPECT_EQ(fresh.zoom_selector->text().toStdString(), *fresh.candidate_pieces[c.now_current].zoom);
        EXPECT_EQ(fresh.piece_name_list->item(0)->text().left(6), "(Base)");
        EXPECT_EQ(fresh.piece_name_list->item(1)->text().left(6), "(Apex)");
    }
}

TEST_F(PanelRemoval, RemoveAtTheEdgesOfAnEmptyOrUnselectedList) {
    // The only candidate: the list empties, the form keeps what it showed.
    add_files({"a.tif"});
    panel.zoom_selector->setText("kept");
    emit panel.zoom_selector->editingFinished();
    panel.remove_piece_button->click();
    EXPECT_EQ(panel.piece_name_list->count(), 0);
    EXPECT_EQ(panel.piece_ordering_input->maximum(), 0);
    // Emptying the list by REMOVE doesn't reset the form or the flag. That takes another REMOVE on
    // the empty list, checked next.
    EXPECT_EQ(panel.zoom_selector->text(), "kept");
    EXPECT_TRUE(panel.new_candidate_added->value());

    // On the empty list: the default returns and IMPORT goes off.
    panel.remove_piece_button->click();
    EXPECT_EQ(panel.zoom_selector->text(), "Unspecified");
    EXPECT_FALSE(panel.new_candidate_added->value());
    EXPECT_FALSE(panel.import_button->isEnabled());

    // Candidates but no current row: nothing is deleted, all renumbered, row 0 current.
    add_files({"b.tif", "c.tif", "d.tif"});
    // An order of 5 breaks the sequence 0, 1, 2 on purpose, so that the renumbering shows even
    // though no candidate leaves.
    panel.candidate_pieces[0].piece_order = 5;
    panel.piece_name_list->setCurrentRow(-1);
    panel.remove_piece_button->click();
    EXPECT_EQ(panel.candidate_pieces.size(), 3u);
    EXPECT_EQ(orders(), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(panel.piece_ordering_input->maximum(), 2);
    EXPECT_EQ(panel.piece_name_list->currentRow(), 0);
}

TEST_F(PanelRemoval, RemovingAMirroredPieceAsksThenAnnouncesTheFirstMatchOnly) {
    auto first = add_piece(cochlea, "/m/other.tif", 1, 0);
    auto shared_a = add_piece(cochlea, "/m/shared.tif", 2, 1);
    // Two pieces with one path: the panel finds a candidate's piece by path, so both would match
    // and the first has to win.
    auto shared_b = add_piece(cochlea, "/m/shared.tif", 3, 2);
    panel.set_state(cochlea);
    panel.piece_name_list->setCurrentRow(1);
    ASSERT_EQ(panel.candidate_pieces[1].filename, "/m/shared.tif");
    Announcements heard(panel);

    // A refusal must leave the rows, the current row and the box's range as they were, and
    // announce nothing.
    panel.confirmations.push_back(false);
    const auto before = rows();
    panel.remove_piece_button->click();
    EXPECT_EQ(panel.boxes, QStringList{"Are you sure you want to delete?"});
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(panel.candidate_pieces.size(), 3u);
    EXPECT_EQ(panel.piece_name_list->currentRow(), 1);
    EXPECT_EQ(panel.piece_ordering_input->maximum(), 2);
    EXPECT_TRUE(heard.pieces.empty());

    panel.confirmations.push_back(true);
    const std::string out = stdout_of([&] { panel.remove_piece_button->click(); });
    // The search prints one line per comparison, candidate path first, and stops at the first
    // match. other.tif fails, shared_a matches, and shared_b is never compared, so there is no
    // third comparison line.
    EXPECT_EQ(out,
              "False, /m/shared.tif, /m/other.tif\n"
              "True, /m/shared.tif, /m/shared.tif\n"
              "emitted a signal that the piece was removed...\n");
    ASSERT_EQ(heard.pieces, PieceList{shared_a});
    EXPECT_EQ(heard.candidates_then, std::vector<std::size_t>{3});  // announced before anything is dropped
    EXPECT_EQ(names(), (std::vector<std::string>{"other.tif", "shared.tif"}));
    // The signal only tells listeners that the piece should go; the cochlea still has all three
    // children.
    EXPECT_EQ(cochlea->children.size(), 3u);  // the panel never removes pieces
}

TEST_F(PanelRemoval, ClearAsksAndAnnouncesEachPieceOnceBeforeTakingRows) {
    // Empty list: no question, the default is shown.
    panel.zoom_selector->setText("x");
    // Only the visible text was changed, without editingFinished, so clearing has to write the
    // default back into the form even though there is no candidate to drop.
    panel.clear_all();
    EXPECT_TRUE(panel.boxes.isEmpty());
    EXPECT_EQ(panel.zoom_selector->text(), "Unspecified");

    auto p1 = add_piece(cochlea, "/m/p1.tif", 1, 0);
    auto p2 = add_piece(cochlea, "/m/p2.tif", 2, 1);
    panel.set_state(cochlea);
    add({file("n.tif")});
    // A second candidate with p1's path.
    panel.candidate_pieces.push_back(ImportImageWidget::_candidate_from_piece(*p1));
    // A candidate added by hand needs its row put into the widget too. The widget gets the raw
    // pointer while list_item keeps its share of the item, and the redraw then corrects the marks.
    panel.piece_name_list->addItem(panel.candidate_pieces.back().list_item.get());
    panel.refresh_list();
    Announcements heard(panel);

    panel.confirmations.push_back(false);
    panel.remove_all_button->click();
    EXPECT_EQ(panel.boxes, QStringList{"Are you sure you want to clear?"});
    EXPECT_EQ(panel.candidate_pieces.size(), 4u);
    EXPECT_TRUE(heard.pieces.empty());

    // Weak pointers show whether the rows are really destroyed; shared ones would keep them alive.
    std::vector<std::weak_ptr<QListWidgetItem>> rows_before;
    for (const auto& c : panel.candidate_pieces) rows_before.push_back(c.list_item);
    panel.confirmations.push_back(true);
    panel.remove_all_button->click();
    // Of the four candidates three are mirrored, two of them with p1's path. p1 is still announced
    // once, and n not at all.
    EXPECT_EQ(heard.pieces, (PieceList{p1, p2}));
    // Both announcements find four rows, so listeners run before the first row is taken out.
    EXPECT_EQ(heard.rows_then, (std::vector<int>{4, 4}));
    EXPECT_TRUE(panel.candidate_pieces.empty());
    EXPECT_EQ(panel.piece_name_list->count(), 0);
    for (const auto& r : rows_before) EXPECT_TRUE(r.expired());
    EXPECT_EQ(panel.piece_ordering_input->maximum(), 0);
    EXPECT_EQ(panel.zoom_selector->text(), "Unspecified");
    EXPECT_TRUE(panel.new_candidate_added->value());  // left as it was
}

// The panel shows the cochlea without keeping it: once the shell lets it go,
// its pieces are no longer the panel's to announce.
TEST_F(PanelRemoval, TheCochleaIsHeldWeaklyAndAGoneOneHasNoPiecesToAnnounce) {
    add_piece(cochlea, "/m/p1.tif", 1, 0);
    panel.set_state(cochlea);
    ASSERT_EQ(panel.candidate_pieces.size(), 1u);
    const std::weak_ptr<Cochlea> shown = cochlea;
    // This drops the fixture's own pointer. If the panel held a strong one, the cochlea would
    // survive and the next check would fail.
    cochlea.reset();
    EXPECT_TRUE(shown.expired());
    Announcements heard(panel);
    // The question is still asked, as the list isn't empty. The mirrored candidate then goes
    // without a signal, because there is no cochlea left to look its piece up in.
    panel.confirmations.push_back(true);
    panel.remove_all_button->click();
    EXPECT_TRUE(heard.pieces.empty());
    EXPECT_TRUE(panel.candidate_pieces.empty());
    EXPECT_EQ(panel.piece_name_list->count(), 0);
}

TEST_F(PanelRemoval, APieceDeletedElsewhereTakesItsFirstCandidateOnly) {
    auto p1 = add_piece(cochlea, "/m/p1.tif", 1, 0);
    auto p2 = add_piece(cochlea, "/m/p2.tif", 2, 1);
    auto p3 = add_piece(cochlea, "/m/p3.tif", 3, 2);
    panel.set_state(cochlea);
    Announcements heard(panel);

    // No candidate has this path, so the call must leave the list alone.
    auto stranger = std::make_shared<Piece>(small_image(), "/m/none.tif", 9, cochlea);
    panel.removedElsewhere(stranger);
    EXPECT_EQ(panel.candidate_pieces.size(), 3u);

    const std::weak_ptr<QListWidgetItem> row = panel.candidate_pieces[1].list_item;
    panel.removedElsewhere(p2);
    EXPECT_TRUE(row.expired());
    EXPECT_EQ(names(), (std::vector<std::string>{"p1.tif", "p3.tif"}));
    EXPECT_EQ(orders(), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(rows(), (QStringList{"(Base) p1.tif", "(Apex) p3.tif"}));
    EXPECT_EQ(panel.piece_ordering_input->maximum(), 1);
    // The piece is already gone elsewhere, so announcing it again would send the same removal back
    // to the listeners.
    EXPECT_TRUE(heard.pieces.empty());
    expect_rows_are_candidates();

    // Two candidates of one path: the second still mirrors a live piece.
    panel.candidate_pieces.push_back(ImportImageWidget::_candidate_from_piece(*p1));
    panel.piece_name_list->addItem(panel.candidate_pieces.back().list_item.get());
    panel.refresh_list();
    // The list reads p1, p3, p1 here. Only the first p1 leaves, which puts p3 in front.
    panel.removedElsewhere(p1);
    EXPECT_EQ(names(), (std::vector<std::string>{"p3.tif", "p1.tif"}));

    // The current candidate removed: the form follows the row that is current.
    panel.piece_name_list->setCurrentRow(0);
    // Row 0 is p3 and row 1 the remaining p1. Once p3 is gone p1 moves up to row 0, so the current
    // row number stays the same while its candidate changes, and the form must be refreshed all
    // the same.
    panel.candidate_pieces[1].zoom = "p1's";
    panel.removedElsewhere(p3);
    EXPECT_EQ(names(), (std::vector<std::string>{"p1.tif"}));
    EXPECT_EQ(panel.piece_name_list->currentRow(), 0);
    EXPECT_EQ(panel.zoom_selector->text(), "p1's");
    EXPECT_EQ(panel.piece_ordering_input->maximum(), 0);
}

}  // namespace
