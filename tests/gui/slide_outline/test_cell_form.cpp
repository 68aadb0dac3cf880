// The cell editor shows a cell's id and box, announces a picked type once,
// and, opened from the outline, writes the type into the cell it was opened
// for, as long as that cell exists.
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <functional>

#include "gui/cell_form.h"
#include "gui/cell_form/cell_form_text.h"
#include "tests/gui/outline_fixtures.h"
#include "tests/support/test_support.h"
#include "utils/errors.h"

namespace {

// The dialog's label texts from top to bottom, as laid out.
QStringList labels(QWidget& w) {
    // The layout is run by hand because a dialog that was never shown may not have placed its
    // labels yet, and the sort below needs real positions.
    w.layout()->activate();
    QList<QLabel*> found = w.findChildren<QLabel*>();
    // Each label's top left corner is mapped into the dialog's coordinates, so labels in nested
    // containers can be compared. The sort is stable: labels at the same height keep the order in
    // which findChildren returned them.
    std::stable_sort(found.begin(), found.end(), [&](QLabel* a, QLabel* b) {
        return a->mapTo(&w, QPoint(0, 0)).y() < b->mapTo(&w, QPoint(0, 0)).y();
    });
    QStringList out;
    for (const QLabel* l : found) out << l->text();
    return out;
}

// The constructor gets a plain unit box and the wanted numbers are written into bbox afterwards,
// so tests can use reversed or non-finite boxes without depending on how the constructor treats
// them. The box must hold at least four numbers, since the loop reads box[0] to box[3] unchecked.
// The cell has no parent, so the returned pointer is what keeps it alive.
std::shared_ptr<Cell> lone_cell(std::int64_t id, std::vector<double> box, std::string type = "OHC") {
    auto c = std::make_shared<Cell>(id, nullptr, 0.9, std::vector<double>{0, 0, 1, 1}, type);
    for (std::size_t i = 0; i < 4; ++i) c->bbox[i] = box[i];
    return c;
}

}  // namespace

TEST(CellFormTexts, IdInDecimalAndCoordinatesWithTwoDecimals) {
    struct Case {
        std::int64_t id;
        std::vector<double> box;
        std::string id_line;
        std::array<std::string, 4> lines;
    };
    // 0.125 and 0.375 are exact in binary, so they are true halves and become 0.12 and 0.38. 2.675
    // is stored slightly below its decimal value and gives 2.67, while 0.005 is stored slightly
    // above and gives 0.01. A small negative number keeps its sign as -0.00. The last id has the
    // magnitude 2^53 + 1, which a double cannot hold, so an id formatted by way of a double would
    // end in 2.
    const std::vector<Case> cases = {
        {17, {104, 87.5, -3.25, 0}, "Cell ID: 17", {"X0: 104.00", "Y0: 87.50", "X1: -3.25", "Y1: 0.00"}},
        // Exact halves go to the even neighbour, other values to the nearer one.
        {0, {0.125, 0.375, 2.675, 1e6}, "Cell ID: 0", {"X0: 0.12", "Y0: 0.38", "X1: 2.67", "Y1: 1000000.00"}},
        {-9007199254740993LL, {-0.001, 0.005, 12345.678, 1e-9},
         "Cell ID: -9007199254740993", {"X0: -0.00", "Y0: 0.01", "X1: 12345.68", "Y1: 0.00"}},
    };
    for (const auto& c : cases) {
        const CellFormTexts texts = cell_form_texts(*lone_cell(c.id, c.box));
        EXPECT_EQ(texts.id_line, c.id_line);
        EXPECT_EQ(texts.box_lines, c.lines);
    }
}

TEST(CellFormTexts, ABoxOfNonFiniteNumbersIsRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The bad number sits at a different position in each box, so a check that skipped one of the
    // four coordinates would let a case through.
    for (const auto& box : std::vector<std::vector<double>>{{nan, 0, 1, 1}, {0, inf, 1, 1}, {0, 0, -inf, 1}, {0, 0, 1, nan}}) {
        auto c = lone_cell(3, box);
        EXPECT_EQ(tarnel::test_support::message_of<tarnel::ValueError>([&] { cell_form_texts(*c); }),
                  "Cell(id=3) has no box of four finite numbers: " + tarnel::text::of(box));
    }
}

class CellForm : public OutlineTest {};

// The cell is an IHC, the second entry of the list, so the right current text cannot come from a
// combo box merely left at its first entry. X1 is smaller than X0 here, and the box is still shown
// as stored, without sorting its corners.
TEST_F(CellForm, ShowsTheCellAndChangesNothingOfIt) {
    auto c = lone_cell(17, {104, 87.5, -3.25, 12}, "IHC");
    EditCellParamsWidget editor(c);
    EXPECT_EQ(editor.windowTitle(), "Cell Editor");
    EXPECT_EQ(labels(editor), (QStringList{"Cell ID: 17", "Box Coordinates", "---------------", "X0: 104.00",
                                           "Y0: 87.50", "X1: -3.25", "Y1: 12.00", "type:"}));
    ASSERT_TRUE(editor.type_combo);
    EXPECT_EQ(editor.type_combo->count(), 2);
    EXPECT_EQ(editor.type_combo->itemText(0), "OHC");
    EXPECT_EQ(editor.type_combo->itemText(1), "IHC");
    EXPECT_EQ(editor.type_combo->currentText(), "IHC");
    EXPECT_EQ(editor.parent(), nullptr);
    EXPECT_TRUE(editor.isWindow());
    // The form: the box column spanning both columns, then "type:" with the box.
    auto* form = editor.findChild<QFormLayout*>();
    // This must be an ASSERT, because the lines after it dereference the form.
    ASSERT_TRUE(form);
    EXPECT_EQ(form->rowCount(), 2);
    EXPECT_EQ(form->alignment(), Qt::AlignTop);
    EXPECT_EQ(form->itemAt(1, QFormLayout::FieldRole)->widget(), editor.type_combo);
    EXPECT_EQ(c->type, "IHC");
    EXPECT_EQ(c->bbox[0], 104);
}

TEST_F(CellForm, AnnouncesEachPickOnceTypeThenRedraw) {
    auto c = lone_cell(1, {0, 0, 1, 1}, "OHC");
    EditCellParamsWidget editor(c);
    // Both listeners append to one list, and direct connections run during the emit, so the list
    // records the order between the two signals as well as their number.
    std::vector<std::string> heard;
    QObject::connect(&editor, &EditCellParamsWidget::type_changed, &editor,
                     [&](const QString& t) { heard.push_back("type " + t.toStdString()); });
    QObject::connect(&editor, &EditCellParamsWidget::update_canvas, &editor, [&] { heard.push_back("redraw"); });
    editor.type_combo->setCurrentText("OHC");  // already shown: nothing
    // Index 1 is IHC and index 0 is OHC. Each call really changes the index, so two picks give
    // four entries, with the type ahead of the redraw each time.
    editor.type_combo->setCurrentIndex(1);
    editor.type_combo->setCurrentIndex(0);
    EXPECT_EQ(heard, (std::vector<std::string>{"type IHC", "redraw", "type OHC", "redraw"}));
    EXPECT_EQ(c->type, "OHC");  // the dialog itself never writes the cell
}

// Falling back to OHC is a matter of display only. The stored type has to survive the opening of
// the dialog, or merely looking at a cell would change it.
TEST_F(CellForm, AnUnknownTypeShowsOhcAndIsNotWritten) {
    auto c = lone_cell(1, {0, 0, 1, 1});
    c->type = "";
    EditCellParamsWidget editor(c);
    EXPECT_EQ(editor.type_combo->currentText(), "OHC");
    EXPECT_EQ(c->type, "");
}

TEST_F(CellForm, ACellThatNoLongerExistsHearsNothing) {
    auto c = lone_cell(1, {0, 0, 1, 1});
    EditCellParamsWidget editor(c);
    QSignalSpy types(&editor, &EditCellParamsWidget::type_changed), redraws(&editor, &EditCellParamsWidget::update_canvas);
    // This drops the only owner, as the editor refers to its cell weakly. The pick that follows
    // moves the index from 0 to 1, a real change, so the zero counts come from the missing cell
    // and not from an idle combo box.
    c.reset();
    editor.type_combo->setCurrentIndex(1);
    EXPECT_EQ(types.count(), 0);
    EXPECT_EQ(redraws.count(), 0);
}

// ---- opened from the outline ----------------------------------------------

class CellEditing : public OutlineTest {
protected:
    // The pieces and cells come before the outline, because its constructor builds the tree from
    // the rows the cochlea has at that moment. TakingTheCellOrItsPieceClosesTheEditor calls this
    // again for each case, so it must also work when the members are already filled.
    void SetUp() override {
        p0 = piece(0);
        c3 = cell(p0, 3);
        c4 = cell(p0, 4, "IHC");
        s2 = synapse(c3, 2);
        p1 = piece(1);
        d5 = cell(p1, 5);
        outline = std::make_unique<PieceTreeViewerWidget>(cochlea);
        record(*outline);
    }
    std::shared_ptr<Piece> p0, p1;
    std::shared_ptr<Cell> c3, c4, d5;
    std::shared_ptr<Synapse> s2;
    // Declared last, so it is destroyed first, while the items whose rows it shows are still held
    // by the members above.
    std::unique_ptr<PieceTreeViewerWidget> outline;
};

TEST_F(CellEditing, OpensATopLevelEditorOnTopTitledWithTheCell) {
    outline->editCellProperties(row(c4));
    ASSERT_TRUE(outline->edit_widget);
    EditCellParamsWidget& editor = *outline->edit_widget;
    EXPECT_EQ(editor.windowTitle(), "Cell(id=4)");
    EXPECT_TRUE(editor.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(editor.isVisible());
    EXPECT_FALSE(editor.isModal());
    EXPECT_EQ(editor.parent(), nullptr);
    // This compares the object itself and not its id, since cells of different pieces may share an
    // id.
    EXPECT_EQ(editor.cell.lock(), c4);
    EXPECT_TRUE(labels(editor).contains("Cell ID: 4"));
    EXPECT_TRUE(labels(editor).contains("X0: 80.00"));
    EXPECT_EQ(editor.type_combo->currentText(), "IHC");
    EXPECT_EQ(c4->type, "IHC");
    // Opening reports the row like a click.
    EXPECT_EQ(log, (std::vector<std::string>{"selected [0, 4]", "active"}));
    EXPECT_EQ(outline->_last_active_indicies, (Ids{0, 4}));
}

TEST_F(CellEditing, EachPickWritesTheCellOnceThenAnnouncesTheChange) {
    outline->editCellProperties(row(c3));
    // Drops the entries made by opening the editor, so that only the picks are compared.
    log.clear();
    // The listener reads the type at the moment of the signal, so "type then IHC" proves that the
    // cell was written before cell_changed went out. With a write after the signal, a listener
    // would redraw the old type.
    QObject::connect(outline.get(), &PieceTreeViewerWidget::cell_changed, outline.get(),
                     [&] { log.push_back("type then " + c3->type); });
    outline->edit_widget->type_combo->setCurrentText("IHC");
    outline->edit_widget->type_combo->setCurrentText("IHC");
    outline->edit_widget->type_combo->setCurrentText("OHC");
    EXPECT_EQ(log, (std::vector<std::string>{"cell", "type then IHC", "cell", "type then OHC"}));
    EXPECT_EQ(c4->type, "IHC");  // the other cells are untouched
}

// The shown id is compared only when an editor is expected, so the 0 in the other cases has no
// meaning.
struct OpenCase {
    const char* name;
    std::string second;  // the row opened while c3's editor is open
    bool editor;         // an editor is open afterwards
    std::int64_t shown;  // the id of its cell
};

TEST_F(CellEditing, OpeningAnotherRowReplacesOrClosesTheEditor) {
    const std::vector<OpenCase> cases = {
        {"another cell", "c4", true, 4},
        {"the same cell again", "c3", true, 3},
        {"a cell of another piece", "d5", true, 5},
        {"a piece row", "p0", false, 0},
        {"a synapse row", "s2", false, 0},
        {"no row, none selected", "none", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outline = std::make_unique<PieceTreeViewerWidget>(cochlea);
        outline->editCellProperties(row(c3));
        // A QPointer turns null when its object is destroyed. It therefore tells a replaced editor
        // from a reused one, even when the same cell is opened again.
        QPointer<EditCellParamsWidget> first = outline->edit_widget.get();
        // Without a row, the outline falls back to the selected one, so the selection is emptied
        // to make the "none" case really have no row.
        outline->tree->clearSelection();
        const std::map<std::string, TreeWidgetItem*> rows = {
            {"c3", row(c3)}, {"c4", row(c4)}, {"d5", row(d5)}, {"p0", row(p0)}, {"s2", row(s2)}, {"none", nullptr}};
        outline->editCellProperties(rows.at(c.second));
        EXPECT_TRUE(first.isNull());  // hidden and destroyed
        ASSERT_EQ(bool(outline->edit_widget), c.editor);
        if (c.editor) {
            EXPECT_EQ(outline->edit_widget->cell.lock()->id, c.shown);
            EXPECT_TRUE(outline->edit_widget->isVisible());
        }
    }
    // Afterwards a cell row opens its editor as usual.
    outline->editCellProperties(row(c4));
    EXPECT_TRUE(outline->edit_widget);
}

TEST_F(CellEditing, NoRowGivenAndNoneSelectedReportsNothing) {
    outline->editCellProperties(nullptr);
    EXPECT_FALSE(outline->edit_widget);
    EXPECT_EQ(log, std::vector<std::string>{});
}

TEST_F(CellEditing, AStaleRowOpensNothingAndIsReportedAtTheSlot) {
    outline->editCellProperties(row(c3));
    // This changes the state only. The row stays in the tree and the fixture keeps cell 4 alive,
    // so the path [0, 4] can still be read from the rows but leads nowhere in the cochlea.
    p0->remove_child(4);  // the row of cell 4 is still shown
    // The error does not leave the slot but is printed as a single line. The editor of cell 3,
    // open until now, is gone as well, so a failed opening does not leave the previous cell on
    // screen.
    std::string out = tarnel::test_support::stdout_of([&] { outline->editCellProperties(row(c4)); });
    EXPECT_FALSE(outline->edit_widget);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_NE(out.find("editCellProperties: ValueError: Attempting to index a Cochlea(id=0) with index [0, 4]"),
              std::string::npos);
    // The report of the row went out before the lookup failed.
    EXPECT_EQ(log.back(), "selected [0, 4]");
}

TEST_F(CellEditing, ACellWithoutAFiniteBoxOpensNothing) {
    c3->bbox[2] = std::numeric_limits<double>::infinity();
    const std::string out = tarnel::test_support::stdout_of([&] { outline->editCellProperties(row(c3)); });
    EXPECT_FALSE(outline->edit_widget);
    // Searching backwards from position 0 can only match at the very start, so this checks the
    // beginning of the output and leaves the printed box open.
    EXPECT_EQ(out.rfind("editCellProperties: ValueError: Cell(id=3) has no box", 0), 0u);
}

TEST_F(CellEditing, WithoutACochleaNothingIsResolved) {
    outline->clear();
    outline->editCellProperties(row(c3));
    EXPECT_FALSE(outline->edit_widget);
    outline->setNewSate(cochlea);
    // The outline holds the cochlea weakly, so releasing the fixture's pointer expires it. The
    // rows still exist, which makes the missing state the only reason why no editor opens.
    cochlea.reset();  // expired: the same
    outline->editCellProperties(row(c3));
    EXPECT_FALSE(outline->edit_widget);
}

// An open editor never outlives its cell: taking the cell, or the piece it
// belongs to, out of the outline closes it; a pick for a cell that no longer
// exists writes nothing and announces nothing.
TEST_F(CellEditing, TakingTheCellOrItsPieceClosesTheEditor) {
    struct Case {
        const char* name;
        std::function<void()> take;
        bool closed;
    };
    // The lambdas reach the fixture's members through this and read them when called. They
    // therefore act on the items that SetUp has just made for the case, not on those present when
    // the table was built.
    const std::vector<Case> cases = {
        {"the cell among the items", [&] { outline->removeItems({c4, c3}); }, true},
        {"its piece among the items", [&] { outline->removeItems({p0}); }, true},
        {"its piece taken from the top level", [&] { outline->removeTopLevelItem(p0); }, true},
        {"another cell", [&] { outline->removeItems({c4, d5, s2}); }, false},
        {"another piece", [&] { outline->removeTopLevelItem(p1); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new cochlea comes first, because SetUp adds pieces 0 and 1 again and the old one
        // already has them.
        cochlea = std::make_shared<Cochlea>(0, nullptr);
        SetUp();  // rows in place again
        outline->editCellProperties(row(c3));
        QPointer<EditCellParamsWidget> editor = outline->edit_widget.get();
        c.take();
        EXPECT_EQ(editor.isNull(), c.closed);
        EXPECT_EQ(!outline->edit_widget, c.closed);
    }
}

TEST_F(CellEditing, APickForACellThatNoLongerExistsWritesNothing) {
    outline->editCellProperties(row(c3));
    log.clear();
    std::weak_ptr<Cell> was = c3;
    // Taking the cell from its piece directly bypasses the outline, so the editor stays open. With
    // the fixture's pointer released too, the cell is gone, and the ASSERT below confirms that
    // neither the editor nor the outline kept it alive.
    p0->remove_child(3);
    c3.reset();
    ASSERT_TRUE(was.expired());
    outline->edit_widget->type_combo->setCurrentText("IHC");
    EXPECT_EQ(log, std::vector<std::string>{});
}

TEST_F(CellEditing, TheOutlineDestroysItsEditorWithItself) {
    outline->editCellProperties(row(c3));
    QPointer<EditCellParamsWidget> editor = outline->edit_widget.get();
    // The editor has no parent widget, so Qt's parent and child cleanup would not remove it. It
    // goes because the outline owns it through edit_widget.
    outline.reset();
    EXPECT_TRUE(editor.isNull());
    EXPECT_EQ(c3->type, "OHC");
}
