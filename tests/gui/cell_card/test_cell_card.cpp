// The cell card: its texts, its three display states, the type toggle and
// the SET ALL buttons, the render colours, and what it does with cells that
// are gone or no longer their piece's.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

#include "gui/cell_card.h"
#include "gui/cell_card/cell_card_texts.h"
#include "tests/gui/panel_fixtures.h"
#include "utils/errors.h"

using namespace tarnel;
using Items = std::vector<std::shared_ptr<StateItem>>;

namespace {

// The style sheet expected of a button, compared as a whole string, so a changed space or line
// order in the card's sheets fails these tests. An empty text_color leaves the colour line out
// altogether instead of writing an empty one.
std::string sheet(const std::string& background, const std::string& text_color) {
    return "QPushButton {\n"
           "    background-color: " + background + ";\n" +
           (text_color.empty() ? "" : "    color: " + text_color + ";\n") +
           "    border-style: outset;\n"
           "    border-width: 1px;\n"
           "    border-color: black;\n"
           "    margin: 1px;\n"
           "    padding: 1px;\n"
           "    font-size: 10pt;\n"
           "    font: bold;\n"
           "}\n"
           "QPushButton:pressed {\n"
           "    background-color: grey;\n"
           "    border-style: outset;\n"
           "    border-width: 1px;\n"
           "    border-color: black;\n"
           "    margin: 1px;\n"
           "    padding: 2px;\n"
           "}\n";
}

TEST(CellCardTexts, CellLines) {
    // The id is filled with zeros to four characters, the minus sign among them, so -5 becomes
    // -005, and longer ids are not cut. A missing frequency reads NOTSET while 0.0 is a real value
    // and reads 0.00. 12.005 gives 12.01 because the nearest double lies slightly above it.
    const std::tuple<std::int64_t, double, std::optional<double>, const char*> cases[] = {
        {7, 0.875, std::nullopt, "ID: 0007 | SCORE: 0.88 | FREQ: NOTSET | TYPE:"},
        {12345, 1.0, 5.0, "ID: 12345 | SCORE: 1.00 | FREQ: 5.00 | TYPE:"},
        {0, 0.125, 0.0, "ID: 0000 | SCORE: 0.12 | FREQ: 0.00 | TYPE:"},  // a tie goes to even
        {-5, 0.375, -3.456, "ID: -005 | SCORE: 0.38 | FREQ: -3.46 | TYPE:"},
        {42, std::nan(""), 12.005, "ID: 0042 | SCORE: nan | FREQ: 12.01 | TYPE:"},
    };
    for (auto [id, score, frequency, want] : cases) EXPECT_EQ(cell_card::cell_line(id, score, frequency), want);
}

TEST(CellCardTexts, BoxLinesTruncateTowardZeroAndRefuseBadBoxes) {
    using Box = std::vector<double>;
    // The fraction is cut before the number is padded: 399.9 gives 0399 and 9999.99 gives 9999,
    // where rounding would give 10000. -0.5 becomes a plain 0000 with no sign. As with ids, four
    // is the least width, so 1e6 is written in full.
    const std::pair<Box, const char*> cases[] = {
        {{12.7, 340, 56, 399.9}, "BOX [x0, y0, x1, y1]: [0012, 0340, 0056, 0399]"},
        {{-3.5, -0.5, 12345.9, 0}, "BOX [x0, y0, x1, y1]: [-003, 0000, 12345, 0000]"},
        {{-1234.9, 9999.99, 1e6, 1}, "BOX [x0, y0, x1, y1]: [-1234, 9999, 1000000, 0001]"},
    };
    for (const auto& [box, want] : cases) EXPECT_EQ(cell_card::box_line(box), want);
    // Refused are boxes without exactly four numbers, and numbers no 64-bit integer can hold: NaN,
    // infinity, 1e19 (the largest is about 9.2e18) and -1e300. Converting such a double to an
    // integer is undefined in C++, so the check has to come before the conversion.
    const Box bad[] = {{}, {1, 2, 3}, {1, 2, 3, 4, 5}, {1, std::nan(""), 3, 4}, {1, 2, INFINITY, 4},
                       {1, 2, 3, 1e19}, {-1e300, 2, 3, 4}};
    for (const Box& box : bad) EXPECT_THROW(cell_card::box_line(box), ValueError) << box.size();
}

TEST(CellCardTexts, ToggleTextAfterAClick) {
    // OHC and IHC swap whatever the number of cells, and NONE stays. For other texts the number
    // decides: none gives NONE, one keeps the text, two give MULT. The match is by exact case, so
    // "ohc" with one cell is not swapped but stays "ohc".
    const std::tuple<const char*, std::size_t, const char*> cases[] = {
        {"OHC", 1, "IHC"}, {"IHC", 1, "OHC"}, {"OHC", 0, "IHC"}, {"IHC", 3, "OHC"}, {"NONE", 0, "NONE"},
        {"X", 0, "NONE"},  {"X", 2, "MULT"},  {"X", 1, "X"},     {"ohc", 1, "ohc"}, {"", 1, ""},
    };
    for (auto [text, cells, want] : cases) EXPECT_EQ(cell_card::toggle_after_click(text, cells), want) << text;
}

TEST(CellCardTexts, ButtonSheetsChooseTheirTextColour) {
    // Black text needs a brightness above 186. A grey's brightness is its own level, so 186 and
    // 187 stand on either side of the limit. Magenta lacks green's 0.587 share and reaches about
    // 0.413 × 255 = 105, hence white. Alpha plays no part: the last row is fully transparent and
    // still gets black.
    const std::tuple<int, int, int, int, const char*, const char*> cases[] = {
        {255, 255, 0, 128, "rgba(255,255,0,128)", "black"},
        {255, 0, 255, 128, "rgba(255,0,255,128)", "white"},
        {0, 255, 0, 255, "rgba(0,255,0,255)", "white"},  // 0.587 × 255 is below 186
        {186, 186, 186, 255, "rgba(186,186,186,255)", "white"},  // exactly 186 is not above
        {187, 187, 187, 0, "rgba(187,187,187,0)", "black"},
    };
    for (auto [r, g, b, a, background, text] : cases)
        EXPECT_EQ(cell_card::button_sheet(r, g, b, a), sheet(background, text)) << background;
    EXPECT_EQ(cell_card::plain_button_sheet(), sheet("white", ""));
}

class CellCard : public ::testing::Test {
protected:
    enum class State { none, one, several };

    // The visible parts of a card that is not shown: what it would show.
    static void expect_state(const CellSidebarInfoWidget& card, State state, const char* where) {
        SCOPED_TRACE(where);
        // isHidden() tells whether the part itself was hidden. isVisible() would be false for
        // every part here, since the card around them is never shown.
        EXPECT_EQ(!card.toggle_type->isHidden(), state == State::one);
        EXPECT_EQ(!card.bottom_label->isHidden(), state == State::one);
        EXPECT_EQ(!card.set_all_ihc->isHidden(), state == State::several);
        EXPECT_EQ(!card.set_all_ohc->isHidden(), state == State::several);
        // With one cell the texts depend on that cell, so each test checks them itself; only the
        // two fixed displays are checked here.
        if (state == State::none) {
            EXPECT_EQ(card.top_label->text(), "NO CELL SELECTED");
            EXPECT_EQ(card.bottom_label->text(), "");
            EXPECT_EQ(card.toggle_type->text(), "NONE");
        }
        if (state == State::several) {
            EXPECT_EQ(card.top_label->text(), "MULTIPLE CELLS SELECTED");
        }
    }

    // The cells the card holds, in its order, as bare pointers for comparing only. The card keeps
    // weak references, so a cell that is gone comes out as a null entry and is not left out.
    static std::vector<Cell*> held(const CellSidebarInfoWidget& card) {
        std::vector<Cell*> out;
        for (const auto& c : card.active_cell) out.push_back(c.lock().get());
        return out;
    }

    // Made anew for every test, so the tests can use the same ids without meeting each other's
    // cells.
    panel_test::PieceOnCochlea world;
};

TEST_F(CellCard, ConstructionShowsNothingYetAndKeepsOnlyCells) {
    // Until a selection is shown: the first line, an empty second one, no button.
    const auto expect_unfilled = [](const CellSidebarInfoWidget& card) {
        EXPECT_EQ(card.top_label->text(), "NO CELL SELECTED");
        EXPECT_EQ(card.bottom_label->text(), "");
        EXPECT_EQ(card.toggle_type->text(), "NONE");
        for (QWidget* b : {(QWidget*)card.toggle_type, (QWidget*)card.set_all_ihc, (QWidget*)card.set_all_ohc})
            EXPECT_TRUE(b->isHidden());
    };
    CellSidebarInfoWidget empty;
    EXPECT_TRUE(empty.active_cell.empty());
    expect_unfilled(empty);
    EXPECT_EQ(empty.height(), 30);
    EXPECT_EQ(empty.minimumWidth(), 275);
    EXPECT_EQ(empty.minimumHeight(), 30);
    EXPECT_EQ(empty.maximumHeight(), 30);
    EXPECT_EQ(empty.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(empty.ihc_color, QColor(255, 0, 255, 128));
    EXPECT_EQ(empty.ohc_color, QColor(255, 255, 0, 128));
    EXPECT_EQ(empty.toggle_type->width(), 30);
    for (TPushButton* b : {empty.set_all_ihc, empty.set_all_ohc}) {
        EXPECT_TRUE(b->warning_button);
        EXPECT_EQ(b->styleSheet().toStdString(), sheet("white", ""));
        EXPECT_EQ(b->width(), 75);
    }
    EXPECT_EQ(empty.toggle_type->styleSheet().toStdString(), sheet("white", ""));
    EXPECT_EQ(empty.top_label->styleSheet(), "QLabel { font: 10px; }");

    // Selected children: the synapse is dropped, the cells kept in selection order.
    auto a = world.cell(1), b = world.cell(2);
    auto s = world.synapse(3);
    world.piece->set_selected_children({2, 3, 1});
    // The constructor takes over the piece's selection but does not fill the display: the card
    // holds two cells here and still looks like an empty one until a selection is set or
    // populate_info runs.
    CellSidebarInfoWidget card(world.piece);
    EXPECT_EQ(held(card), (std::vector<Cell*>{b.get(), a.get()}));
    expect_unfilled(card);
}

TEST_F(CellCard, ThreeStatesFollowTheCellsAmongTheItems) {
    auto one = world.cell(7, "ohc", {12.7, 340, 56, 399.9}, 0.875);
    auto other = world.cell(8, "IHC");
    auto s1 = world.synapse(20), s2 = world.synapse(21);
    CellSidebarInfoWidget card;

    card.set_active_cell(Items{s1, s2});
    expect_state(card, State::none, "synapses only");

    card.set_active_cell(Items{s1, one, s2});
    expect_state(card, State::one, "one cell among synapses");
    EXPECT_EQ(card.top_label->text(), "ID: 0007 | SCORE: 0.88 | FREQ: NOTSET | TYPE:");
    EXPECT_EQ(card.bottom_label->text(), "BOX [x0, y0, x1, y1]: [0012, 0340, 0056, 0399]");
    // The cell's type is the lower-case "ohc"; the card shows it upper-cased and picks the OHC
    // colour for it all the same.
    EXPECT_EQ(card.toggle_type->text(), "OHC");
    EXPECT_EQ(card.toggle_type->styleSheet().toStdString(), sheet("rgba(255,255,0,128)", "black"));
    // The SET ALL buttons get their colours even while hidden, so they are ready when several
    // cells are selected.
    EXPECT_EQ(card.set_all_ihc->styleSheet().toStdString(), sheet("rgba(255,0,255,128)", "white"));

    card.set_active_cell(Items{one, s1, other});
    expect_state(card, State::several, "two cells");
    EXPECT_EQ(held(card), (std::vector<Cell*>{one.get(), other.get()}));

    card.set_active_cell(other);  // one item, not a list
    expect_state(card, State::one, "a single item");
    EXPECT_EQ(card.toggle_type->text(), "IHC");
    EXPECT_EQ(card.toggle_type->styleSheet().toStdString(), sheet("rgba(255,0,255,128)", "white"));

    // Calling it without an argument empties the card, unlike set_active_piece(nullptr), which
    // leaves the cells and the display alone.
    card.set_active_cell();
    expect_state(card, State::none, "no argument");
}

TEST_F(CellCard, SetActivePieceShowsItsSelectionAndNoneKeepsTheDisplay) {
    auto c = world.cell(3);
    world.piece->set_selected_children({3});
    CellSidebarInfoWidget card;
    card.set_active_piece(world.piece);
    expect_state(card, State::one, "the piece's selection");
    // The held cells stay as well as the texts, so a click after this would still concern the old
    // selection.
    card.set_active_piece(nullptr);
    expect_state(card, State::one, "no piece: display kept");
    EXPECT_EQ(held(card), (std::vector<Cell*>{c.get()}));
}

TEST_F(CellCard, ToggleClickSwitchesTypeRecoloursAndReportsOnce) {
    auto c = world.cell(1, "OHC");
    CellSidebarInfoWidget card;
    QSignalSpy changed(&card, &CellSidebarInfoWidget::cellChanged);
    card.set_active_cell(c);
    // The revision is one counter for all state items. The test asks only that it moves, not by
    // how much.
    const std::uint64_t revision = StateItem::revision();
    card.toggle_type->click();
    EXPECT_EQ(card.toggle_type->text(), "IHC");
    EXPECT_EQ(c->type, "IHC");
    EXPECT_NE(StateItem::revision(), revision) << "the canvas sees the change";
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(card.toggle_type->styleSheet().toStdString(), sheet("rgba(255,0,255,128)", "white"));
    // Each SET ALL button keeps the colour of the type it sets; only the toggle's colour follows
    // the cell.
    EXPECT_EQ(card.set_all_ohc->styleSheet().toStdString(), sheet("rgba(255,255,0,128)", "black"));
    card.toggle_type->click();
    EXPECT_EQ(c->type, "OHC");
    EXPECT_EQ(changed.count(), 2);

    // A type outside the two shows upper-cased on white; a click writes it back as shown.
    auto odd = world.cell(2, "x");
    card.set_active_cell(odd);
    EXPECT_EQ(card.toggle_type->text(), "X");
    EXPECT_EQ(card.toggle_type->styleSheet().toStdString(), sheet("rgba(255,255,255,255)", "black"));
    // With one cell, a text outside the two types stays as it is, so "X" is written over "x". The
    // click reports a change although the shown text did not move, which makes the third signal.
    card.toggle_type->click();
    EXPECT_EQ(card.toggle_type->text(), "X");
    EXPECT_EQ(odd->type, "X");
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(CellCard, SetAllWritesEveryShownCellAndReportsOnce) {
    auto a = world.cell(1, "OHC"), b = world.cell(2, "x"), c = world.cell(3, "IHC");
    CellSidebarInfoWidget card;
    QSignalSpy changed(&card, &CellSidebarInfoWidget::cellChanged);

    // A card without cells must stay silent: a signal here would announce a change that never
    // happened.
    card.change_all_cells_type_to_ohc();  // nothing shown
    EXPECT_EQ(changed.count(), 0);

    card.set_active_cell(Items{a, b, c});
    // With several cells the toggle has no single type to write, so a direct call must leave them
    // all alone; only the SET ALL buttons write to more than one.
    card.update_cell_type();  // several cells: the toggle writes nothing
    EXPECT_EQ(changed.count(), 0);
    const std::uint64_t revision = StateItem::revision();
    // The three cells start as OHC, "x" and IHC, so this covers a swap, a type outside the two and
    // a cell that already has the type. The signal comes once for the whole click, not once per
    // cell.
    card.set_all_ihc->click();
    for (const auto& cell : {a, b, c}) EXPECT_EQ(cell->type, "IHC");
    EXPECT_NE(StateItem::revision(), revision) << "the canvas sees the change";
    EXPECT_EQ(changed.count(), 1);
    card.set_all_ohc->click();
    for (const auto& cell : {a, b, c}) EXPECT_EQ(cell->type, "OHC");
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(CellCard, CellsTheirPieceLetGoOfAreNotWritten) {
    auto kept = world.cell(1, "OHC"), removed = world.cell(2, "OHC");
    CellSidebarInfoWidget card;
    QSignalSpy changed(&card, &CellSidebarInfoWidget::cellChanged);

    card.set_active_cell(Items{kept, removed});
    // The test still owns the removed cell, so the card's weak reference to it stays alive. Only
    // asking whether the piece still has the cell can keep the card from writing to it.
    world.piece->remove_child(2);
    card.change_all_cells_type_to_ihc();
    EXPECT_EQ(kept->type, "IHC");
    EXPECT_EQ(removed->type, "OHC");
    EXPECT_EQ(changed.count(), 1);

    // A removed cell can still be shown, but neither the toggle nor SET ALL may write to it, and
    // with nothing written the count stays at 1.
    card.set_active_cell(removed);
    card.toggle_type->click();
    EXPECT_EQ(removed->type, "OHC");
    card.change_all_cells_type_to_ihc();
    EXPECT_EQ(removed->type, "OHC");
    EXPECT_EQ(changed.count(), 1);  // nothing written, nothing reported

    // A cell that no longer exists counts as absent.
    card.set_active_cell(Items{kept, removed});
    expect_state(card, State::several, "two cells held");
    // This was the last owner: the piece let go of the cell above, and the list passed to the card
    // ended with its statement. The card is not told, so its display changes only when
    // populate_info looks at its references again.
    removed.reset();
    card.populate_info();
    expect_state(card, State::one, "one cell left");
    EXPECT_EQ(card.top_label->text(), "ID: 0001 | SCORE: 1.00 | FREQ: NOTSET | TYPE:");
}

TEST_F(CellCard, ABadBoxLeavesTheCardWithoutACell) {
    auto good = world.cell(1, "OHC");
    auto bad = world.cell(2, "OHC");
    bad->bbox[1] = std::nan("");
    auto far = world.cell(3, "OHC");
    far->bbox[3] = 1e300;
    CellSidebarInfoWidget card;
    QSignalSpy changed(&card, &CellSidebarInfoWidget::cellChanged);
    for (const auto& broken : {bad, far}) {
        // A good cell is set before each bad one, so the empty card afterwards shows that the
        // failure cleared the earlier cell. Otherwise the card could show one cell and write to
        // another.
        card.set_active_cell(good);
        EXPECT_THROW(card.set_active_cell(broken), ValueError);
        expect_state(card, State::none, "after a bad box");
        EXPECT_TRUE(card.active_cell.empty());
        // Both ways of writing are tried after the failure. The good cell keeping its type and the
        // count staying at 0 show that no reference to it was left behind.
        card.toggle_type->click();
        card.change_all_cells_type_to_ihc();
    }
    EXPECT_EQ(good->type, "OHC");
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(CellCard, RenderColoursAreReadBeforeEitherIsStored) {
    auto c = world.cell(1, "IHC");
    CellSidebarInfoWidget card;
    card.set_active_cell(c);
    RenderStyleDict style;
    // The colours are the reverse of the usual ones, so a card still using its defaults would
    // fail. A colour without an alpha part becomes fully opaque: 255 in place of the default 128.
    style.ihc_color = "#ffff00";
    style.ohc_color = "#00ff00";
    card.setRenderParams(style);
    EXPECT_EQ(card.ihc_color, QColor(255, 255, 0, 255));
    // The cell on show is an IHC one, so its toggle is recoloured at once, without selecting it
    // again.
    EXPECT_EQ(card.toggle_type->styleSheet().toStdString(), sheet("rgba(255,255,0,255)", "black"));
    EXPECT_EQ(card.set_all_ihc->styleSheet().toStdString(), sheet("rgba(255,255,0,255)", "black"));
    EXPECT_EQ(card.set_all_ohc->styleSheet().toStdString(), sheet("rgba(0,255,0,255)", "white"));

    // The first colour is valid and the second is refused, a name not being accepted. If each were
    // stored as soon as it was read, ihc_color would now be #123456 beside the old ohc_color;
    // instead both colours and the button sheets stay as they were.
    style.ihc_color = "#123456";
    style.ohc_color = "green";
    EXPECT_THROW(card.setRenderParams(style), ValueError);
    EXPECT_EQ(card.ihc_color, QColor(255, 255, 0, 255));
    EXPECT_EQ(card.ohc_color, QColor(0, 255, 0, 255));
    EXPECT_EQ(card.set_all_ihc->styleSheet().toStdString(), sheet("rgba(255,255,0,255)", "black"));
}

}  // namespace
