// The outline shows the cochlea's own rows, reports picked rows as id paths
// in a fixed order of signals, and keeps its rows in step with the state.
#include <QSignalSpy>
#include <QTest>

#include "gui/cell_form.h"
#include "tests/gui/outline_fixtures.h"
#include "tests/support/test_support.h"
#include "utils/errors.h"
#include "widgets/tapper.h"

namespace {

// Cochlea: piece 0 (cell 3 with synapse 2, cell 4, synapse 5 under the piece)
// and piece 1 (cell 4, cell 6).
class Picks : public OutlineTest {
protected:
    // Both pieces have a cell with id 4, so a test can tell a full path from a bare id. Synapse 2
    // lies below a cell and synapse 5 directly below a piece, which gives paths of three and of
    // two ids.
    void SetUp() override {
        p0 = piece(0);
        c3 = cell(p0, 3);
        s2 = synapse(c3, 2);
        c4 = cell(p0, 4);
        s5 = synapse(p0, 5);
        p1 = piece(1);
        d4 = cell(p1, 4);
        d6 = cell(p1, 6);
    }
    std::shared_ptr<Piece> p0, p1;
    std::shared_ptr<Cell> c3, c4, d4, d6;
    std::shared_ptr<Synapse> s2, s5;
};

}  // namespace

TEST_F(Picks, BuildsTheTreeFromTheCochleasRowsInTheOrderAdded) {
    // Its relative order is 0, yet it is expected last. The constructor shows the rows as added,
    // and sorting is left to updateItemOrder.
    auto late = piece(9, 0);  // base-most, but added last
    // The cochlea still holds piece 7 after the returned pointer is gone, so the constructor meets
    // a piece whose tree_item is empty and has to skip it.
    piece(7)->tree_item.reset(nullptr);  // a piece without a row is passed over
    PieceTreeViewerWidget outline(cochlea);
    EXPECT_EQ(outline.tree->headerItem()->text(0), "Cochlea");
    EXPECT_EQ(outline.tree->columnCount(), 1);
    EXPECT_EQ(outline.tree->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(top_ids(outline), (Ids{0, 1, 9}));
    EXPECT_EQ(child_ids(row(p0)), (Ids{3, 4, 5}));
    EXPECT_EQ(child_ids(row(c3)), (Ids{2}));
    EXPECT_EQ(outline.delete_piece_button->text(), "DEL PIECE");
    EXPECT_TRUE(outline.delete_piece_button->danger_button);
    EXPECT_EQ(outline.add_piece_button->text(), "UPDATE");
    EXPECT_FALSE(outline.add_piece_button->danger_button || outline.add_piece_button->warning_button);
    // Equal minimum and maximum sizes fix the buttons at 75 by 18, whatever room the layout has.
    for (TPushButton* b : {outline.add_piece_button, outline.delete_piece_button}) {
        EXPECT_EQ(b->minimumSize(), QSize(75, 18));
        EXPECT_EQ(b->maximumSize(), QSize(75, 18));
    }
    EXPECT_EQ(outline.parent(), nullptr);
    EXPECT_FALSE(outline.edit_widget);
    EXPECT_TRUE(outline._last_active_indicies.empty());
}

TEST_F(OutlineTest, ACochleaWithoutPiecesGivesAnEmptyTreeWithItsButtons) {
    PieceTreeViewerWidget outline(cochlea);
    // Positions are only meaningful once the layout has run, so the outline gets a size and is
    // shown before the buttons are compared with the tree.
    outline.resize(200, 300);
    outline.show();
    EXPECT_EQ(outline.tree->topLevelItemCount(), 0);
    EXPECT_TRUE(outline.add_piece_button->isVisible());
    EXPECT_TRUE(outline.delete_piece_button->isVisible());
    // Under the tree, left to right: UPDATE, then DEL PIECE.
    EXPECT_GE(outline.add_piece_button->y(), outline.tree->geometry().bottom());
    EXPECT_LT(outline.add_piece_button->x(), outline.delete_piece_button->x());
    EXPECT_LE(outline.add_piece_button->x(), 2);
}

// How a row is picked: reported directly (as opening the editor does), made
// current by the program, clicked with the mouse, or nothing given.
enum class How { Report, Current, Click, Nothing };
// The row is a key into the table of rows built in the test. For How::Nothing it is not looked up
// and stays blank.
struct Pick {
    const char* row;
    How how;
};
// The log lists every expected entry in order, so a signal too many fails a case just like a
// missing one.
struct PickCase {
    const char* name;
    std::vector<Pick> picks;
    std::vector<std::string> log;
};

// "active" follows "selected" only when the first id of the path differs from that of the last
// reported path, or when there is none yet. Going from [0, 4] to [1, 4] announces it again
// although the cell id is the same, while [0, 3], [0, 3, 2] and [0] in a row announce it once.
TEST_F(Picks, EmitsThePathThenTheChangeOfPiece) {
    const std::vector<PickCase> cases = {
        {"first pick", {{"c3", How::Report}}, {"selected [0, 3]", "active"}},
        {"rows of the same piece",
         {{"c3", How::Report}, {"s2", How::Report}, {"p0", How::Report}},
         {"selected [0, 3]", "active", "selected [0, 3, 2]", "selected [0]"}},
        {"another piece, its cell with the same id",
         {{"c4", How::Report}, {"d4", How::Report}},
         {"selected [0, 4]", "active", "selected [1, 4]", "active"}},
        {"a synapse under the piece", {{"s5", How::Report}}, {"selected [0, 5]", "active"}},
        {"made current", {{"d6", How::Current}, {"s2", How::Current}},
         {"selected [1, 6]", "active", "selected [0, 3, 2]", "active"}},
        {"a click on a row not current: current first, then the click",
         {{"c3", How::Click}},
         {"selected [0, 3]", "active", "selected [0, 3]"}},
        {"a click on the current row reported last",
         {{"c3", How::Click}, {"c3", How::Click}},
         {"selected [0, 3]", "active", "selected [0, 3]", "selected [0, 3]"}},
        {"clicks across pieces",
         {{"c3", How::Click}, {"d6", How::Click}},
         {"selected [0, 3]", "active", "selected [0, 3]", "selected [1, 6]", "active", "selected [1, 6]"}},
        {"no row given and none selected", {{"", How::Nothing}}, {}},
        {"no row given: the selected row",
         {{"s5", How::Current}, {"", How::Nothing}},
         {"selected [0, 5]", "active", "selected [0, 5]"}},
        {"a row that is not the state's: nothing, the previous path kept",
         {{"c3", How::Report}, {"foreign", How::Report}, {"s2", How::Report}},
         {"selected [0, 3]", "active", "selected [0, 3, 2]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // A new outline for each case has no remembered path, so the first pick counts as a change
        // of piece again.
        PieceTreeViewerWidget outline(cochlea);
        // This constructor hangs the plain item below the row of piece 0. It is in the tree like
        // the others but is no row of a state item, so reporting it must neither emit nor replace
        // the remembered path.
        auto* foreign = new QTreeWidgetItem(row(p0), QStringList{"not a state row"});
        outline.resize(300, 400);
        outline.show();
        // A row inside a collapsed parent has no visible rectangle, and a click at its centre
        // would miss it.
        outline.tree->expandAll();
        record(outline);
        const std::map<std::string, QTreeWidgetItem*> rows = {
            {"p0", row(p0)}, {"c3", row(c3)}, {"s2", row(s2)}, {"c4", row(c4)}, {"s5", row(s5)},
            {"d4", row(d4)}, {"d6", row(d6)}, {"foreign", foreign}};
        for (const Pick& pick : c.picks) {
            QTreeWidgetItem* r = pick.how == How::Nothing ? nullptr : rows.at(pick.row);
            switch (pick.how) {
                case How::Report: outline.getIndiciesToItem(r, 0); break;
                case How::Current: outline.tree->setCurrentItem(r); break;
                case How::Click:
                    // The press makes a row current, which reports it, and the completed click
                    // reports it again. A first click on c3 thus gives "selected [0, 3]" twice
                    // with "active" in between, and a second click on it adds a single entry, as
                    // the current row no longer changes.
                    QTest::mouseClick(outline.tree->viewport(), Qt::LeftButton, {},
                                      outline.tree->visualItemRect(r).center());
                    break;
                case How::Nothing: outline.getIndiciesToItem(); break;
            }
        }
        EXPECT_EQ(log, c.log);
        // The item leaves its parent when deleted. If it stayed, the row of piece 0 would carry
        // one more child into each following case.
        delete foreign;
    }
}

TEST_F(Picks, ReturnsAndRemembersThePathReported) {
    PieceTreeViewerWidget outline(cochlea);
    // The second argument has no influence on the path: 7 gives the same ids as a call without it
    // would for this row.
    EXPECT_EQ(outline.getIndiciesToItem(row(s2), 7), (Ids{0, 3, 2}));
    EXPECT_EQ(outline._last_active_indicies, (Ids{0, 3, 2}));
    // An empty result is returned but not remembered, so the next pick is still compared with the
    // last real path.
    EXPECT_EQ(outline.getIndiciesToItem(), Ids{});  // nothing selected
    EXPECT_EQ(outline._last_active_indicies, (Ids{0, 3, 2}));
    // The path resolves on the cochlea to the row's item.
    EXPECT_EQ(cochlea->get_child_at_indices(outline.getIndiciesToItem(row(d6))), d6);
}

// Neither setNewSate nor clear forgets the last path. After [0, 3], piece 0 of the new cochlea is
// reported without "active" because the first id is still 0. Piece 1 then brings "active",
// although the outline has been cleared and its row is no longer in the tree.
TEST_F(Picks, AfterANewCochleaTheLastPathStillCounts) {
    PieceTreeViewerWidget outline(cochlea);
    record(outline);
    outline.getIndiciesToItem(row(c3));
    auto other = std::make_shared<Cochlea>(0, nullptr);
    auto q0 = piece(0, std::nullopt, other);
    outline.setNewSate(other);
    outline.addTopLevelItem(row(q0));
    outline.getIndiciesToItem(row(q0));
    outline.clear();
    outline.getIndiciesToItem(row(p1));
    EXPECT_EQ(log, (std::vector<std::string>{"selected [0, 3]", "active", "selected [0]", "selected [1]", "active"}));
}

// ---- order ---------------------------------------------------------------

struct OrderCase {
    const char* name;
    std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> pieces;  // (id, relative order), as added
    std::vector<std::int64_t> shown;
};

TEST_F(OutlineTest, UpdateItemOrderShowsThePiecesFromBaseToApex) {
    const std::optional<std::int64_t> none;
    // In the first case piece 11 has order 0, 12 has 1 and 10 has 2, hence 11, 12, 10. Pieces 5, 4
    // and 2 share order 1 and stay as added, so ids do not break ties. The order 1LL << 40 does
    // not fit into 32 bits and would sort wrongly if it were narrowed.
    const std::vector<OrderCase> cases = {
        {"orders 2, 0, 1", {{10, 2}, {11, 0}, {12, 1}}, {11, 12, 10}},
        {"equal orders keep the order added", {{5, 1}, {3, 0}, {4, 1}, {2, 1}}, {3, 5, 4, 2}},
        {"pieces without an order go last, as added", {{1, none}, {2, 3}, {3, none}, {4, 1}}, {4, 2, 1, 3}},
        {"no piece has an order", {{8, none}, {7, none}}, {8, 7}},
        {"negative and large orders", {{1, 5}, {2, -1}, {3, 1LL << 40}}, {2, 1, 3}},
        {"one piece", {{6, none}}, {6}},
        {"no piece", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cochlea = std::make_shared<Cochlea>(0, nullptr);
        std::vector<std::shared_ptr<Piece>> pieces;
        for (const auto& [id, order] : c.pieces) pieces.push_back(piece(id, order));
        PieceTreeViewerWidget outline(cochlea);
        Ids added;
        for (const auto& [id, order] : c.pieces) added.push_back(id);
        // Checked before sorting as well, so that the final order is known to come from
        // updateItemOrder and not from the constructor.
        EXPECT_EQ(top_ids(outline), added);
        outline.updateItemOrder();
        EXPECT_EQ(top_ids(outline), c.shown);
    }
}

TEST_F(Picks, UpdateItemOrderRebuildsTheTopLevelFromTheCochlea) {
    p0->set_relative_order(1);
    p1->set_relative_order(0);
    auto gone = piece(2, 2);
    PieceTreeViewerWidget outline(cochlea);
    // Piece 3 is added after the outline was built, so it has no row in the tree yet, while piece
    // 2 below loses its place in the cochlea but keeps its row. Sorting only the rows already
    // shown would get both wrong. The orders -1, 0 and 1 then give the pieces 3, 1, 0.
    auto unseen = piece(3, -1);  // in the cochlea, its row never appended
    cochlea->remove_child(2);    // its row still shown
    outline.updateItemOrder();
    EXPECT_EQ(top_ids(outline), (Ids{3, 1, 0}));
    // Cells and synapses come along below their pieces.
    EXPECT_EQ(child_ids(row(p0)), (Ids{3, 4, 5}));
    EXPECT_EQ(child_ids(row(c3)), (Ids{2}));
    EXPECT_EQ(child_ids(row(p1)), (Ids{4, 6}));
    // The row of the removed piece is taken out of the tree but not deleted. It still belongs to
    // the piece, which the test holds, and can be appended again.
    EXPECT_EQ(row(gone)->treeWidget(), nullptr);
    // Appending alone keeps the order of the calls.
    outline.addTopLevelItem(row(gone));
    EXPECT_EQ(top_ids(outline), (Ids{3, 1, 0, 2}));
}

TEST_F(Picks, UpdateItemOrderWithoutACochleaChangesNothing) {
    {
        // The inner scope ends the first outline before the second one takes the row of piece 1,
        // since a row can be in only one tree at a time.
        PieceTreeViewerWidget outline(cochlea);
        outline.clear();
        // The rows go in against the order of the cochlea, so a rebuild from it would show up as
        // 0, 1.
        outline.addTopLevelItem(row(p1));
        outline.addTopLevelItem(row(p0));
        outline.updateItemOrder();
        EXPECT_EQ(top_ids(outline), (Ids{1, 0}));
    }
    // The temporary pointer is the only owner and is gone at the end of this statement. The
    // outline's weak reference must then be treated like a cleared one.
    PieceTreeViewerWidget outline(std::make_shared<Cochlea>(0, nullptr));  // expires at once: counts as none
    outline.addTopLevelItem(row(p1));
    outline.updateItemOrder();
    EXPECT_EQ(top_ids(outline), (Ids{1}));
}

// ---- adding, removing, clearing ---------------------------------------------

TEST_F(Picks, AddTopLevelItemAppendsOnce) {
    auto p2 = piece(2);
    // Starting from an empty cochlea leaves the tree without rows, so the result shows only what
    // the calls below appended.
    PieceTreeViewerWidget outline(std::make_shared<Cochlea>(0, nullptr));
    outline.addTopLevelItem(row(p1));
    outline.addTopLevelItem(row(p0));
    outline.addTopLevelItem(row(p1));  // already in the tree: stays where it is
    outline.addTopLevelItem(nullptr);
    outline.addTopLevelItem(row(p2));
    EXPECT_EQ(top_ids(outline), (Ids{1, 0, 2}));
}

// The last three lists are the ids expected at the top level, below piece 0 and below cell 3. The
// latter two are read from the rows themselves, so they also hold for a piece or cell that has
// left the tree.
struct RemoveCase {
    const char* name;
    std::vector<std::string> items;
    std::vector<std::int64_t> top, under_p0, under_c3;
};

TEST_F(Picks, RemoveItemsTakesTheRowsOut) {
    // Removing p0 leaves its own children in place, so they are still listed as 3, 4, 5. When c3
    // follows in the same call, it is taken out of the detached row of its piece, which leaves 4
    // and 5.
    const std::vector<RemoveCase> cases = {
        {"nothing", {}, {0, 1}, {3, 4, 5}, {2}},
        {"a cell takes its synapses along", {"c3"}, {0, 1}, {4, 5}, {2}},
        {"a synapse under a cell", {"s2"}, {0, 1}, {3, 4, 5}, {}},
        {"a piece leaves the top level with its rows", {"p0"}, {1}, {3, 4, 5}, {2}},
        {"listed twice, taken once", {"c4", "c4", "p1", "p1"}, {0}, {3, 5}, {2}},
        {"a cell after its own piece", {"p0", "c3"}, {1}, {4, 5}, {2}},
        {"none, the cochlea and an item without a row are passed over", {"null", "cochlea", "rowless", "s5"},
         {0, 1}, {3, 4}, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::shared_ptr<StateItem>& p : {StateItem::Ptr(p0), StateItem::Ptr(p1), StateItem::Ptr(c3)}) {
            // Rows taken out by the previous case have no parent, and addChild ignores a row that
            // still has one. Detaching all of them first and then adding them in the order of
            // children restores both the set and its order.
            for (auto& [id, child] : p->children) p->tree_item->removeChild(row(child));  // every row back in place
            for (auto& [id, child] : p->children) p->tree_item->addChild(row(child));
        }
        auto rowless = std::make_shared<Cell>(99, p0, 0.9, std::vector<double>{0, 0, 1, 1});
        rowless->tree_item.reset(nullptr);
        const std::map<std::string, std::shared_ptr<StateItem>> items = {
            {"p0", p0}, {"p1", p1}, {"c3", c3}, {"c4", c4}, {"s2", s2}, {"s5", s5},
            {"null", nullptr}, {"cochlea", cochlea}, {"rowless", rowless}};
        PieceTreeViewerWidget outline(cochlea);
        std::vector<std::shared_ptr<StateItem>> list;
        // The items are passed in exactly the order and number written in the case, as repeated
        // entries and a cell after its piece are part of what is tested.
        for (const auto& name : c.items) list.push_back(items.at(name));
        outline.removeItems(list);
        EXPECT_EQ(top_ids(outline), c.top);
        EXPECT_EQ(child_ids(row(p0)), c.under_p0);
        EXPECT_EQ(child_ids(row(c3)), c.under_c3);
    }
}

TEST_F(Picks, RemoveItemsWithARowOutsideTheTreeChangesNothing) {
    PieceTreeViewerWidget outline(cochlea);
    outline.removeTopLevelItem(p1);
    // The row of piece 1 now has neither a tree nor a parent, so there is nothing to take it from.
    // Its own cells stay below it.
    outline.removeItems({p1});
    outline.removeTopLevelItem(p1);  // not a top-level row: nothing, no failure
    outline.removeTopLevelItem(nullptr);
    EXPECT_EQ(top_ids(outline), (Ids{0}));
    EXPECT_EQ(child_ids(row(p1)), (Ids{4, 6}));
}

// Many rows leave together; the result is what taking them one by one gives,
// and a current row that stays is still current, unannounced.
TEST_F(OutlineTest, RemoveItemsTakesThousandsOfScatteredRowsInOneGo) {
    auto p = piece(0);
    std::vector<std::shared_ptr<Cell>> cells;
    for (std::int64_t id = 0; id < 300; ++id) cells.push_back(cell(p, id));
    PieceTreeViewerWidget outline(cochlea);
    outline.show();
    outline.tree->expandAll();
    // The row is made current before the recorder is connected, so an entry in the log could only
    // come from the removal.
    outline.tree->setCurrentItem(row(cells[150]));
    record(outline);
    std::vector<std::shared_ptr<StateItem>> gone;
    Ids kept;
    // Ids 1, 4, 7 up to 298 go, 100 rows in total with no two adjacent, and 200 stay. 150 is
    // divisible by 3, so the current row is among those kept.
    for (const auto& c : cells) (c->id % 3 == 1 ? gone.push_back(c) : kept.push_back(c->id));
    outline.removeItems(gone);
    EXPECT_EQ(child_ids(row(p)), kept);
    // Current, selected and expanded are checked apart, because taking rows out of a tree and
    // putting them back can lose each of them separately.
    EXPECT_EQ(outline.tree->currentItem(), row(cells[150]));
    EXPECT_TRUE(row(cells[150])->isSelected());
    EXPECT_EQ(outline.tree->selectedItems(), QList<QTreeWidgetItem*>{row(cells[150])});
    EXPECT_TRUE(row(p)->isExpanded());
    EXPECT_EQ(log, std::vector<std::string>{});
}

TEST_F(OutlineTest, RemovingTheCurrentRowReportsTheNewCurrentRowOnce) {
    // The current row is always the one with id 0. With a count of 40 its neighbours up to id 39
    // leave too, and reporting each row that became current for a moment would give more than one
    // entry.
    for (const std::size_t count : {std::size_t{1}, std::size_t{40}}) {  // one by one and in one go
        SCOPED_TRACE(count);
        cochlea = std::make_shared<Cochlea>(0, nullptr);
        auto p = piece(0);
        std::vector<std::shared_ptr<StateItem>> gone;
        for (std::int64_t id = 0; id < 60; ++id) {
            auto c = cell(p, id);
            if (static_cast<std::size_t>(id) < count) gone.push_back(c);
        }
        PieceTreeViewerWidget outline(cochlea);
        outline.show();
        outline.tree->expandAll();
        // This also stores [0, 0] as the last path. The next current row is in piece 0 as well, so
        // no "active" is sent and a single "selected" makes up the whole log.
        outline.tree->setCurrentItem(row(gone.front()));
        log.clear();
        record(outline);
        outline.removeItems(gone);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(outline._last_active_indicies, outline.getIndiciesToItem(outline.tree->currentItem()));
    }
}

TEST_F(Picks, ClearAndSetNewSateEmptyTheTreeAndKeepTheRows) {
    PieceTreeViewerWidget outline(cochlea);
    outline.clear();
    EXPECT_EQ(outline.tree->topLevelItemCount(), 0);
    // The fixture still holds the cochlea, so the reference is expired because clear dropped it.
    EXPECT_TRUE(outline.state.expired());
    ASSERT_TRUE(p0->tree_item);
    EXPECT_EQ(child_ids(row(p0)), (Ids{3, 4, 5}));

    outline.addTopLevelItem(row(p0));
    auto other = std::make_shared<Cochlea>(1, nullptr);
    outline.setNewSate(other);
    EXPECT_EQ(outline.tree->topLevelItemCount(), 0);
    EXPECT_EQ(outline.state.lock(), other);
    // The row put back above is released again but still belongs to its piece, ready for another
    // outline.
    EXPECT_EQ(row(p0)->treeWidget(), nullptr);
}

TEST_F(Picks, DestroyingTheOutlineLeavesEveryRowWithItsItem) {
    {
        PieceTreeViewerWidget outline(cochlea);
        outline.show();
        outline.tree->expandAll();
        outline.tree->setCurrentItem(row(s2));
        // The log belongs to the fixture and outlives the outline, so it can be read after the
        // scope. Row s2 is current at that point, and taking the rows away could otherwise report
        // a change of the current row.
        record(outline);
    }
    EXPECT_EQ(log, std::vector<std::string>{});  // nothing reported while it went away
    // A QTreeWidget deletes the rows it still holds when it is destroyed. The outline has to give
    // them back before that, or each item would be left with a row that no longer exists.
    for (auto item : std::vector<std::shared_ptr<StateItem>>{p0, p1, c3, c4, d4, d6, s2, s5}) ASSERT_TRUE(item->tree_item);
    EXPECT_EQ(row(s2)->parent(), row(c3));
    EXPECT_EQ(row(p0)->treeWidget(), nullptr);
    // And a second outline shows them again.
    PieceTreeViewerWidget again(cochlea);
    EXPECT_EQ(top_ids(again), (Ids{0, 1}));
}

TEST_F(Picks, PiecesDestroyedBeforeTheOutlineLeaveItEmpty) {
    PieceTreeViewerWidget outline(cochlea);
    outline.tree->setCurrentItem(row(c4));
    // The opposite order of destruction: the items go while the outline lives. The cochlea and the
    // fixture both own the pieces, so both have to let go before the rows are deleted. A deleted
    // row takes itself out of its tree, and so the count drops to 0 without a call to the outline.
    cochlea.reset();
    p0.reset();
    p1.reset();
    c3.reset(); c4.reset(); d4.reset(); d6.reset(); s2.reset(); s5.reset();
    EXPECT_EQ(outline.tree->topLevelItemCount(), 0);
}

TEST_F(OutlineTest, SelectPieceWidgetItemRefusesEveryIndex) {
    PieceTreeViewerWidget outline(cochlea);
    // The refusal does not depend on the index, and it comes as an exception even though the tree
    // is empty, so a caller cannot mistake it for a piece that was not found.
    for (std::int64_t index : {0, 1, -1}) {
        EXPECT_THROW(outline.selectPieceWidgetItem(index), tarnel::NotImplementedError);
        EXPECT_EQ(tarnel::test_support::message_of([&] { outline.selectPieceWidgetItem(index); }), "");
    }
}
