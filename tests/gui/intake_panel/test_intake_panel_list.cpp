// The candidate list: ADD through the scripted dialog, the row texts from
// base to apex, moving candidates, redrawing, mirroring a cochlea and CANCEL.
#include <QSignalSpy>
#include <QSpinBox>
#include <numeric>

#include "tests/gui/intake_panel/intake_fixtures.h"

namespace {

using namespace intake_fixtures;

using PanelList = Panel;

// Prefixes for the rows between base and apex, decoded from UTF-8 so that the compared text
// doesn't depend on the local encoding. The arrow stands on the row just before the apex, the bar
// on the rows between the base and the arrow.
const QString arrow = QString::fromUtf8("  \u2193   "), bar = QString::fromUtf8("  \u2502   ");

// The mark follows from position and list length: the first row is the base even when it is alone,
// and the last of two or more is the apex. With five files rows 1 and 2 get the bar and row 3 the
// arrow; with three, row 1 already has the arrow and there is no bar. The path e/f.tif shows that
// a row carries the file name without its folder.
TEST_F(PanelList, RowsCarryTheirMarksFromBaseToApex) {
    const struct {
        QStringList files;
        QStringList rows;
    } cases[] = {
        {{"a.tif"}, {"(Base) a.tif"}},
        {{"a.tif", "b.tif"}, {"(Base) a.tif", "(Apex) b.tif"}},
        {{"a.tif", "b.tif", "c.tif"}, {"(Base) a.tif", arrow + " b.tif", "(Apex) c.tif"}},
        {{"a.tif", "b.tif", "c.tif", "d.tif", "e/f.tif"},
         {"(Base) a.tif", bar + " b.tif", bar + " c.tif", arrow + " d.tif", "(Apex) f.tif"}},
    };
    for (const auto& c : cases) {
        // A new panel per case, since candidates add up from one ADD to the next.
        ScriptedPanel fresh(cochlea);
        QStringList paths;
        for (const QString& f : c.files) paths << file(f);
        // The answer is queued before the click, because the click runs the scripted dialog before
        // it returns.
        fresh.answers.push_back(paths);
        fresh.add_piece_button->click();
        QStringList shown;
        for (int i = 0; i < fresh.piece_name_list->count(); ++i) shown << fresh.piece_name_list->item(i)->text();
        EXPECT_EQ(shown, c.rows);
    }
}

TEST_F(PanelList, AddAppendsExistingNewFilesInTheDialogsOrder) {
    QSignalSpy update_flag(panel.was_changed, &Listener::valueChanged);
    panel.answers.push_back(std::nullopt);  // cancelled: nothing at all
    panel.add_piece_button->click();
    EXPECT_TRUE(panel.candidate_pieces.empty());
    EXPECT_FALSE(panel.import_button->isEnabled());
    EXPECT_EQ(update_flag.size(), 0);

    // twin shares its file name with a but lies in another folder, which tells a comparison of
    // full paths from one of file names.
    const QString a = file("a.tif"), b = file("b.tif"), twin = file("other/a.tif");
    // Five paths give three candidates: missing.tif is dropped as not on disk, the second a
    // because its path is already listed, and twin stays. Orders count accepted files only, so
    // they run 0, 1, 2 without gaps for the skipped ones.
    add({a, b, dir.filePath("missing.tif"), a, twin});
    EXPECT_EQ(names(), (std::vector<std::string>{"a.tif", "b.tif", "a.tif"}));
    EXPECT_EQ(panel.candidate_pieces[2].filename, twin.toStdString());
    EXPECT_EQ(orders(), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(panel.piece_name_list->currentRow(), 2);
    EXPECT_EQ(panel.piece_ordering_input->maximum(), 2);
    EXPECT_EQ(panel.piece_ordering_input->value(), 2);
    EXPECT_TRUE(panel.import_button->isEnabled());
    EXPECT_TRUE(panel.update_button->isEnabled());
    expect_rows_are_candidates();
    for (const auto& c : panel.candidate_pieces) EXPECT_FALSE(c.from_piece);

    // Only known files: nothing is added, yet both flags are set.
    panel.new_candidate_added->setValue(false);
    // a was listed by the earlier add, so the duplicate check also covers candidates from previous
    // dialogs. The flag was lowered just above so that a true value must come from this add.
    add({a});
    EXPECT_EQ(panel.candidate_pieces.size(), 3u);
    EXPECT_TRUE(panel.new_candidate_added->value());

    // A new file gets the number of candidates before it, whatever their orders.
    panel.candidate_pieces[0].piece_order = 7;
    // The orders are now 7, 1 and 2. One above the highest would be 8; counting the candidates
    // gives 3.
    add({file("c.tif")});
    EXPECT_EQ(panel.candidate_pieces.back().piece_order, 3);
}

TEST_F(PanelList, MovesSwapTheCurrentCandidateWithANeighbourOnly) {
    using Names = std::vector<std::string>;
    // up means towards the apex, so to a higher index: a, b, c with row 1 current becomes a, c, b.
    // A candidate already at the end it is moved towards, a current row of -1 and an empty list
    // all leave the sequence alone.
    const struct {
        int count, current;
        bool up;
        Names want;
    } moves[] = {
        {3, 1, false, {"b.tif", "a.tif", "c.tif"}}, {3, 1, true, {"a.tif", "c.tif", "b.tif"}},
        {3, 0, false, {"a.tif", "b.tif", "c.tif"}}, {3, 2, true, {"a.tif", "b.tif", "c.tif"}},
        {3, -1, true, {"a.tif", "b.tif", "c.tif"}}, {3, -1, false, {"a.tif", "b.tif", "c.tif"}},
        {1, 0, true, {"a.tif"}},                    {1, 0, false, {"a.tif"}},
        {0, -1, true, {}},
    };
    for (const auto& m : moves) {
        ScriptedPanel fresh(cochlea);
        QStringList paths;
        for (int i = 0; i < m.count; ++i) paths << file(QString(QChar('a' + i)) + ".tif");
        // With a count of 0 the dialog is skipped, so the move runs on a list that was never
        // filled.
        if (m.count) {
            fresh.answers.push_back(paths);
            fresh.add_piece_button->click();
        }
        fresh.piece_name_list->setCurrentRow(m.current);
        // The lambda is called on the spot, so the texts are copied before the move.
        const auto texts_before = [&] {
            QStringList t;
            for (int i = 0; i < fresh.piece_name_list->count(); ++i) t << fresh.piece_name_list->item(i)->text();
            return t;
        }();
        if (m.up)
            fresh.increase_piece_order();
        else
            fresh.decrease_piece_order();
        Names now;
        std::vector<std::int64_t> order_values;
        for (const auto& c : fresh.candidate_pieces) {
            now.push_back(QFileInfo(QString::fromStdString(*c.filename)).fileName().toStdString());
            order_values.push_back(*c.piece_order);
        }
        EXPECT_EQ(now, m.want) << m.count << " " << m.current << " " << m.up;
        // A move changes nothing else: rows, current row and orders stay.
        std::vector<std::int64_t> positions(static_cast<std::size_t>(m.count));
        std::iota(positions.begin(), positions.end(), 0);
        // A candidate takes its piece_order along, so the values read in list order swap too: 0,
        // 2, 1 after moving up from row 1 and 1, 0, 2 after moving down.
        if (m.count == 3 && m.current == 1) std::swap(positions[1], positions[m.up ? 2 : 0]);
        EXPECT_EQ(order_values, positions);
        EXPECT_EQ(fresh.piece_name_list->currentRow(), m.current);
        // The rows still describe the list before the move. Whoever calls the move methods
        // directly has to redraw and renumber as well, as the order box does in the next test.
        for (int i = 0; i < fresh.piece_name_list->count(); ++i)
            EXPECT_EQ(fresh.piece_name_list->item(i)->text(), texts_before[i]);
    }
}

TEST_F(PanelList, TheOrderBoxMovesTheCurrentCandidateOnePlaceAtATime) {
    add_files({"a.tif", "b.tif", "c.tif", "d.tif"});
    panel.piece_name_list->setCurrentRow(0);
    // Single steps carry the candidate along.
    panel.piece_ordering_input->setValue(1);
    // a swaps with b and stays current at row 1, so the next step to 2 moves a again and not b.
    EXPECT_EQ(names(), (std::vector<std::string>{"b.tif", "a.tif", "c.tif", "d.tif"}));
    EXPECT_EQ(panel.piece_name_list->currentRow(), 1);
    panel.piece_ordering_input->setValue(2);
    EXPECT_EQ(names(), (std::vector<std::string>{"b.tif", "c.tif", "a.tif", "d.tif"}));
    // Moving through the box also renumbers by position and redraws the marks: a is now the third
    // of four and gets the arrow.
    EXPECT_EQ(orders(), (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(rows()[2], arrow + " a.tif");
    expect_rows_are_candidates();
    panel.piece_ordering_input->setValue(1);
    panel.piece_ordering_input->setValue(0);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.tif", "b.tif", "c.tif", "d.tif"}));

    // A jump moves one place; the row at the box's value becomes current.
    panel.candidate_pieces[3].zoom = "d's zoom";
    // The value goes from 0 to 3, but a swaps only once, from row 0 to row 1. Row 3 becomes
    // current, so the form shows d, whose zoom was set above to make it recognisable.
    panel.piece_ordering_input->setValue(3);
    EXPECT_EQ(names(), (std::vector<std::string>{"b.tif", "a.tif", "c.tif", "d.tif"}));
    EXPECT_EQ(panel.piece_name_list->currentRow(), 3);
    EXPECT_EQ(panel.zoom_selector->text(), "d's zoom");
    EXPECT_EQ(panel.piece_ordering_input->value(), 3);

    // A value that names no candidate moves nothing.
    panel.piece_ordering_input->blockSignals(true);
    // Signals are blocked so that neither the wider range nor the new value runs the handler.
    // update_piece_order is then called once by hand, with 6 against four candidates.
    panel.piece_ordering_input->setMaximum(9);
    panel.piece_ordering_input->setValue(6);
    panel.piece_ordering_input->blockSignals(false);
    panel.update_piece_order();
    EXPECT_EQ(names(), (std::vector<std::string>{"b.tif", "a.tif", "c.tif", "d.tif"}));
    EXPECT_EQ(panel.piece_name_list->currentRow(), 3);
}

TEST_F(PanelList, TheRedrawKeepsTheCurrentRowWhereItCan) {
    ScriptedPanel empty(cochlea);
    // An empty list has no row to make current, so its redraw must stay silent: a listener would
    // have no candidate to show.
    QSignalSpy rows_changed(empty.piece_name_list, &QListWidget::currentRowChanged);
    empty.refresh_list();
    EXPECT_EQ(empty.piece_name_list->count(), 0);
    EXPECT_EQ(empty.piece_name_list->currentRow(), -1);
    EXPECT_EQ(rows_changed.size(), 0);

    add_files({"a.tif", "b.tif", "c.tif"});
    panel.piece_name_list->setCurrentRow(-1);
    panel.refresh_list();
    // With candidates but no current row, the redraw falls back to row 0. It must select it too,
    // since QListWidget tracks the current item and the selection separately.
    EXPECT_EQ(panel.piece_name_list->currentRow(), 0);
    EXPECT_EQ(panel.piece_name_list->selectedItems().size(), 1);

    // The list became shorter than the remembered row: no row is current.
    panel.piece_name_list->setCurrentRow(2);
    // The copy shares the row item and keeps it alive past pop_back. The count still has to fall
    // to 2, so the redraw must take the rows from candidate_pieces and not rely on the item being
    // destroyed.
    auto dropped = panel.candidate_pieces.back();
    panel.candidate_pieces.pop_back();
    panel.refresh_list();
    EXPECT_EQ(panel.piece_name_list->count(), 2);
    // Row 2 was remembered, but two candidates end at row 1. The redraw clears the current row
    // instead of clamping it to the last one.
    EXPECT_EQ(panel.piece_name_list->currentRow(), -1);
    EXPECT_TRUE(panel.piece_name_list->selectedItems().isEmpty());
    EXPECT_EQ(rows(), (QStringList{"(Base) a.tif", "(Apex) b.tif"}));
}

TEST_F(PanelList, SetStateMirrorsTheCochleasPiecesFromBaseToApex) {
    add_files({"x.tif", "y.tif", "z.tif"});
    // A weak pointer, so that the test itself doesn't keep the row alive.
    const std::weak_ptr<QListWidgetItem> old_row = panel.candidate_pieces[0].list_item;
    // The piece with order 1 is added before the one with order 0, so listing them in insertion
    // order would fail.
    auto second = add_piece(cochlea, "/m/second.tif", 10, 1);
    auto first = add_piece(cochlea, "/m/first.tif", 11, 0);
    second->set_microscopy_zoom("second's zoom");
    first->set_microscopy_zoom("first's zoom");
    panel.set_state(cochlea);
    EXPECT_TRUE(old_row.expired());  // the files were dropped with their rows, unasked
    EXPECT_TRUE(panel.boxes.isEmpty());
    EXPECT_EQ(names(), (std::vector<std::string>{"first.tif", "second.tif"}));
    for (const auto& c : panel.candidate_pieces) EXPECT_TRUE(c.from_piece);
    EXPECT_EQ(rows(), (QStringList{"(Base) first.tif", "(Apex) second.tif"}));
    expect_rows_are_candidates();
    EXPECT_EQ(panel.piece_ordering_input->maximum(), 1);
    // The form shows the candidate of the current row.
    EXPECT_EQ(panel.piece_name_list->currentRow(), 0);
    EXPECT_EQ(panel.zoom_selector->text(), "first's zoom");
    EXPECT_TRUE(panel.remove_piece_button->danger_button);
}

TEST_F(PanelList, MirroringKeepsOrdersTiesAndPutsUnorderedPiecesLast) {
    const struct {
        // In the first case p0 has order 2, p1 has 0 and p2 has 1, which lists p1, p2, p0. Equal
        // orders keep the cochlea's sequence: with 1, 1, 0 p0 stays ahead of p1, both after p2.
        // Pieces without an order keep that sequence too.
        std::vector<std::optional<std::int64_t>> orders;  // in the cochlea's order
        std::vector<std::string> listed;
        std::vector<std::int64_t> kept;  // -99: unset
    } cases[] = {
        {{2, 0, 1}, {"p1", "p2", "p0"}, {0, 1, 2}},
        {{5, 0, 2}, {"p1", "p2", "p0"}, {0, 2, 5}},  // gaps stay
        {{1, 1, 0}, {"p2", "p0", "p1"}, {0, 1, 1}},
        {{std::nullopt, 1, std::nullopt}, {"p1", "p0", "p2"}, {1, -99, -99}},
        {{}, {}, {}},
    };
    for (const auto& c : cases) {
        auto own = new_cochlea();
        for (std::size_t i = 0; i < c.orders.size(); ++i)
            add_piece(own, "/m/p" + std::to_string(i), static_cast<std::int64_t>(i), c.orders[i]);
        ScriptedPanel fresh(own);
        // Blocked so that preparing the box doesn't run the move handler before set_state.
        fresh.piece_ordering_input->blockSignals(true);
        fresh.piece_ordering_input->setMaximum(9);
        fresh.piece_ordering_input->setValue(9);  // a value the new maximum must clamp
        fresh.piece_ordering_input->blockSignals(false);
        fresh.set_state(own);
        std::vector<std::string> listed;
        std::vector<std::int64_t> kept;
        for (const auto& cand : fresh.candidate_pieces) {
            listed.push_back(QFileInfo(QString::fromStdString(*cand.filename)).fileName().toStdString());
            kept.push_back(cand.piece_order.value_or(-99));
        }
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(fresh.piece_ordering_input->minimum(), 0);
        // The maximum is the index of the last row. An empty list gives 0 and not -1, which would
        // lie below the minimum.
        EXPECT_EQ(fresh.piece_ordering_input->maximum(), c.orders.empty() ? 0 : static_cast<int>(c.orders.size()) - 1);
        EXPECT_EQ(fresh.piece_name_list->count(), static_cast<int>(c.orders.size()));
    }
}

TEST_F(PanelList, CancelDropsNewFilesAndLeavesAValidRowShowingItsCandidate) {
    auto p1 = add_piece(cochlea, "/m/p1.tif", 1, 0);
    auto p2 = add_piece(cochlea, "/m/p2.tif", 2, 1);
    p1->set_microscopy_zoom("p1 zoom");
    p2->set_microscopy_zoom("p2 zoom");
    panel.set_state(cochlea);
    panel.show();
    // A new file between the two mirrored pieces, then current on it.
    add({file("n.tif")});
    panel.piece_name_list->setCurrentRow(2);
    // The step from 2 to 1 also renumbers: p1 0, n 1, p2 2. Dropping n later leaves the orders 0
    // and 2.
    panel.piece_ordering_input->setValue(1);  // n moves between p1 and p2
    ASSERT_EQ(names(), (std::vector<std::string>{"p1.tif", "n.tif", "p2.tif"}));
    ASSERT_EQ(panel.piece_name_list->currentRow(), 1);
    const QStringList texts = rows();
    const std::weak_ptr<QListWidgetItem> n_row = panel.candidate_pieces[1].list_item;
    // Raised by hand, so that a CANCEL that lowered it would be noticed.
    panel.was_changed->setValue(true);

    QSignalSpy rows_changed(panel.piece_name_list, &QListWidget::currentRowChanged);
    panel.cancel_button->click();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(n_row.expired());
    EXPECT_EQ(names(), (std::vector<std::string>{"p1.tif", "p2.tif"}));
    EXPECT_EQ(orders(), (std::vector<std::int64_t>{0, 2}));   // gaps stay
    // p1 was the base and p2 the apex of three rows, so their marks still fit a list of two.
    EXPECT_EQ(rows(), (QStringList{texts[0], texts[2]}));   // texts as they were
    expect_rows_are_candidates();
    // Which row ends up current is left open; it must exist and the form must agree with it. The
    // ASSERT stops the test before -1 could index the vector.
    const int row = panel.piece_name_list->currentRow();
    ASSERT_GE(row, 0);
    EXPECT_EQ(panel.zoom_selector->text(), QString::fromStdString(*panel.candidate_pieces[row].zoom));
    EXPECT_EQ(panel.piece_ordering_input->maximum(), 1);
    EXPECT_TRUE(panel.was_changed->value());  // flags untouched
    EXPECT_TRUE(panel.new_candidate_added->value());

    // Only mirrored candidates: nothing changes but the panel closes.
    panel.show();
    const QStringList before = rows();
    panel.cancel_button->click();
    EXPECT_EQ(rows(), before);
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(PanelList, CancelWithOnlyNewFilesEmptiesTheListAndShowsTheDefault) {
    add_files({"a.tif", "b.tif"});
    panel.zoom_selector->setText("edited");
    // setText doesn't emit editingFinished, so the signal is sent by hand to have the edit stored.
    // It goes to the current candidate, which is why the default still reads Unspecified after
    // CANCEL.
    emit panel.zoom_selector->editingFinished();
    panel.show();
    panel.cancel_button->click();
    EXPECT_TRUE(panel.candidate_pieces.empty());
    EXPECT_EQ(panel.piece_name_list->count(), 0);
    EXPECT_EQ(panel.zoom_selector->text(), "Unspecified");
    EXPECT_EQ(panel.piece_ordering_input->maximum(), 0);
    EXPECT_FALSE(panel.isVisible());
    // A later edit goes to the default, not to a dropped candidate.
    panel.zoom_selector->setText("next");
    emit panel.zoom_selector->editingFinished();
    EXPECT_EQ(panel.default_candidate.zoom, "next");
}

}  // namespace
