#include <algorithm>
// The shell's outline: a dock on the left in step with opened images, loaded
// documents and canvas deletions; picks select and show; double-clicks open
// the cell editor; DEL PIECE deletes the selected piece after asking.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <functional>

#include "gui/outline_entry.h"
#include "app/file_actions.h"
#include "app/main_window.h"
#include "app/render_wiring.h"
#include "tests/app/shell_fixtures.h"
#include "gui/canvas.h"
#include "gui/inference_panel.h"
#include "gui/intake_panel.h"
#include "gui/cell_form.h"
#include "gui/slide_outline.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/load.h"
#include "state/piece.h"
#include "state/synapse.h"
#include "tests/support/test_application.h"
#include "tests/support/test_support.h"
#include "tests/utils/image_fixtures.h"
#include "widgets/tapper.h"

namespace {

struct App : ::testing::Environment {
    void SetUp() override { tarnel::testing::application<QApplication>(); }
};
const auto* const app_env = ::testing::AddGlobalTestEnvironment(new App);

using Ids = std::vector<std::int64_t>;

// A window whose deletion box answers as scripted and counts its questions.
class ScriptedWindow : public MainWindow {
public:
    bool answer = true;
    int asked = 0;

protected:
    bool _confirm_piece_deletion(const QString&) override {
        ++asked;
        return answer;
    }
};

class ShellOutline : public ::testing::Test {
protected:
    void SetUp() override {
        first = dir.filePath("first.tif");
        second = dir.filePath("second.tif");
        fixtures::write_tiff(first.toStdString(), {.rows = 40, .cols = 30, .samples = 3, .bits = 8});
        fixtures::write_tiff(second.toStdString(), {.rows = 60, .cols = 20, .samples = 3, .bits = 8});
        outline = w.findChild<PieceTreeViewerWidget*>();
        ASSERT_TRUE(outline);
    }

    // Pieces by the order they joined the cochlea (their ids come from their paths).
    std::shared_ptr<Piece> piece(std::int64_t k) const {
        return std::dynamic_pointer_cast<Piece>(w.cochlea()->children.at(w.cochlea()->children.keys().at(k)));
    }
    std::int64_t index_of(std::int64_t id) const {
        const auto keys = w.cochlea()->children.keys();
        return std::find(keys.begin(), keys.end(), id) - keys.begin();
    }
    Ids indices(const Ids& ids) const {
        Ids out;
        for (auto id : ids) out.push_back(index_of(id));
        return out;
    }
    static std::shared_ptr<Cell> cell(const std::shared_ptr<Piece>& p, std::int64_t id) {
        auto c = std::make_shared<Cell>(id, p, 0.9, std::vector<double>{2.0 * id, 1, 2.0 * id + 1, 2}, "OHC");
        p->add_child(c);
        return c;
    }
    Ids top_ids() const {
        Ids ids;
        for (int i = 0; i < outline->tree->topLevelItemCount(); ++i)
            ids.push_back(index_of(static_cast<TreeWidgetItem*>(outline->tree->topLevelItem(i))->get_object_index()));
        return ids;
    }
    QString chooser_text() const { return w.findChild<QComboBox*>()->currentText(); }

    QTemporaryDir dir;
    QString first, second;
    ScriptedWindow w;
    PieceTreeViewerWidget* outline = nullptr;
};

}  // namespace

TEST_F(ShellOutline, ADockOnTheLeftShowsTheOpenedPieces) {
    auto* dock = w.findChild<QDockWidget*>("outline");
    ASSERT_TRUE(dock);
    EXPECT_EQ(dock->widget(), outline);
    EXPECT_EQ(w.dockWidgetArea(dock), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(w.viewMenu()->actions().contains(dock->toggleViewAction()));
    EXPECT_EQ(outline->tree->headerItem()->text(0), "Cochlea");

    shell_test::open_images(w, {first, second});
    EXPECT_EQ(top_ids(), (Ids{0, 1}));
    EXPECT_EQ(outline->tree->topLevelItem(0)->text(0), "first.tif");
    // Opening more appends and orders; a piece whose order is set goes first.
    piece(1)->set_relative_order(0);
    shell_test::open_images(w, {first});
    EXPECT_EQ(top_ids(), (Ids{1, 0, 2}));
}

// Reordering takes the rows out and puts them back; the current row wanders
// meanwhile, and none of that may reach the state as a pick.
TEST_F(ShellOutline, OpeningMoreImagesShowsOnlyTheLastOne) {
    shell_test::open_images(w, {first, second});
    auto c = cell(piece(0), 3);
    outline->tree->setCurrentItem(c->tree_item.get());
    outline->tree->setCurrentItem(piece(0)->tree_item.get());  // taken first when reordering
    ASSERT_EQ(w.canvas()->active_piece, piece(0));
    std::vector<std::int64_t> shown;
    QObject::connect(&w, &MainWindow::activePieceShown, &w,
                     [&](const std::shared_ptr<Piece>& p) { shown.push_back(p ? index_of(p->id) : -1); });
    shell_test::open_images(w, {second});
    EXPECT_EQ(shown, (Ids{2}));
    EXPECT_EQ(piece(0)->selected, (Ids{3}));
}

TEST_F(ShellOutline, ALoadedDocumentReplacesTheRowsFromBaseToApex) {
    shell_test::open_images(w, {first, second});
    auto loaded = std::make_shared<Cochlea>(0, nullptr);
    for (const auto& [id, order] : std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 2}, {1, 0}, {2, 1}}) {
        auto p = std::make_shared<Piece>(tarnel::ImageArray(8, 8, 3, tarnel::DType::uint8), "p.tif", id, loaded);
        p->set_relative_order(order);
        loaded->add_child(p);
    }
    loaded->set_selected_children({0});
    // A row of the old cochlea is current: taking the rows out moves it to the
    // next row, whose id the new cochlea has too. The switch must pick nothing.
    outline->tree->setCurrentItem(outline->tree->topLevelItem(0));
    auto* files = w.findChild<FileActions*>();
    ASSERT_TRUE(files);
    emit files->documentLoaded(LoadedCochlea{loaded, std::nullopt, std::nullopt});
    EXPECT_EQ(outline->state.lock(), loaded);
    EXPECT_EQ(top_ids(), (Ids{1, 2, 0}));
    EXPECT_EQ(loaded->selected, (Ids{0}));
    EXPECT_EQ(w.canvas()->active_piece, loaded->children.at(0));
}

TEST_F(ShellOutline, APickedRowSelectsAlongItsPathAndShowsItsPiece) {
    shell_test::open_images(w, {first, second});  // the second is shown
    auto c = cell(piece(0), 3);
    auto s = std::make_shared<Synapse>(1, 1, 2, 2, 7, c, std::any{}, 1.0);
    c->add_child(s);
    outline->tree->setCurrentItem(s->tree_item.get());
    EXPECT_EQ(indices(w.cochlea()->selected), (Ids{0}));
    EXPECT_EQ(piece(0)->selected, (Ids{3}));
    EXPECT_EQ(c->selected, (Ids{7}));
    EXPECT_EQ(w.canvas()->active_piece, piece(0));
    EXPECT_EQ(chooser_text(), "first.tif");

    // The chooser shows the other piece; a pick in the piece the outline
    // reported last still brings its piece back.
    w.findChild<QComboBox*>()->setCurrentIndex(1);
    emit w.findChild<QComboBox*>()->activated(1);
    ASSERT_EQ(w.canvas()->active_piece, piece(1));
    outline->tree->setCurrentItem(c->tree_item.get());
    EXPECT_EQ(w.canvas()->active_piece, piece(0));
    EXPECT_EQ(chooser_text(), "first.tif");

    // A pick in the piece already shown keeps the view as it is.
    w.canvas()->zoomIn();
    const double zoomed = w.canvas()->scale;
    outline->tree->setCurrentItem(piece(0)->tree_item.get());
    EXPECT_EQ(w.canvas()->scale, zoomed);
}

TEST_F(ShellOutline, AStaleRowSelectsNothing) {
    shell_test::open_images(w, {first, second});
    auto c = cell(piece(0), 3);
    outline->tree->setCurrentItem(c->tree_item.get());
    piece(0)->remove_child(3);  // its row still shown
    const std::string out =
        tarnel::test_support::stdout_of([&] { outline->getIndiciesToItem(c->tree_item.get()); });
    EXPECT_EQ(out.rfind("selected_changed: ValueError: Attempting to index", 0), 0u);
    EXPECT_EQ(indices(w.cochlea()->selected), (Ids{0}));
    EXPECT_EQ(w.canvas()->active_piece, piece(0));
}

TEST_F(ShellOutline, CellsDeletedOnTheCanvasLeaveTheOutline) {
    shell_test::open_images(w, {first});
    auto p = piece(0);
    std::vector<std::shared_ptr<Cell>> cells;
    for (std::int64_t id = 0; id < 40; ++id) cells.push_back(cell(p, id));
    p->set_selected_children({0, 5, 6, 39});
    w.canvas()->deleteActiveChildren();
    Ids rows;
    for (int i = 0; i < p->tree_item->childCount(); ++i)
        rows.push_back(static_cast<TreeWidgetItem*>(p->tree_item->child(i))->get_object_index());
    EXPECT_EQ(rows, p->children.keys());
    EXPECT_EQ(rows.size(), 36u);
}

// A CELL THRESHOLD step moves only the rows of the cells it hides or shows:
// the rows that stay keep their expansion, the outline's current row and the
// selection; a step that hides the selected cell picks no other row.
TEST_F(ShellOutline, AThresholdStepMovesOnlyTheRowsOfCellsItHidesOrShows) {
    shell_test::open_images(w, {first});
    auto p = piece(0);
    w.showPiece(p);
    std::vector<StateItem::Ptr> batch;
    for (std::int64_t id = 0; id < 60; ++id) {
        // Even ids score 0.55 and leave at 0.60; odd ones stay.
        auto c = std::make_shared<Cell>(id, p, id % 2 ? 0.9 : 0.55,
                                        std::vector<double>{20.0 * id, 0, 20.0 * id + 10, 10}, "OHC");
        c->add_child(std::make_shared<Synapse>(1, 1, 2, 2, 1000 + id, c, std::any{}, 1.0));
        batch.push_back(c);
    }
    p->add_children(batch);
    outline->tree->expandAll();
    QSlider* slider = w.findChild<RenderWiring*>()->eval_panel->cell_threshold_spinbox->slider;
    const auto row_of = [&](std::int64_t id) { return p->children.at(id)->tree_item.get(); };
    const auto rows = [&] {
        Ids ids;
        for (int i = 0; i < p->tree_item->childCount(); ++i)
            ids.push_back(static_cast<TreeWidgetItem*>(p->tree_item->child(i))->get_object_index());
        return ids;
    };

    outline->tree->setCurrentItem(row_of(7));
    ASSERT_EQ(p->selected, (Ids{7}));
    row_of(9)->setExpanded(false);
    slider->setValue(60);
    EXPECT_EQ(p->children.size(), 30u);
    EXPECT_EQ(rows(), p->children.keys());
    EXPECT_EQ(p->selected, (Ids{7}));
    EXPECT_EQ(outline->tree->currentItem(), row_of(7));
    for (const auto& [id, c] : p->children) EXPECT_EQ(c->tree_item->isExpanded(), id != 9) << id;

    // The selected cell leaves: nothing else is picked, the piece's row shows.
    slider->setValue(50);
    outline->tree->setCurrentItem(row_of(8));
    ASSERT_EQ(p->selected, (Ids{8}));
    slider->setValue(60);
    EXPECT_TRUE(p->selected.empty());
    EXPECT_EQ(outline->tree->currentItem(), p->tree_item.get());
    slider->setValue(50);  // back at the end, not selected again
    EXPECT_EQ(rows(), p->children.keys());
    EXPECT_EQ(p->children.size(), 60u);
    EXPECT_TRUE(p->selected.empty());
}

TEST_F(ShellOutline, DoubleClicksEditACellsTypeOrAPiecesName) {
    w.resize(1000, 700);
    w.show();
    shell_test::open_images(w, {first});
    auto c = cell(piece(0), 3);
    outline->tree->expandAll();
    QTreeWidget* tree = outline->tree;
    // A double-click as widgets receive it: a click, then the double-click.
    auto double_click = [&](QTreeWidgetItem* r) {
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(r).center());
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(r).center());
    };
    double_click(c->tree_item.get());
    ASSERT_TRUE(outline->edit_widget);
    EXPECT_EQ(outline->edit_widget->windowTitle(), "Cell(id=3)");
    int repaints = 0;
    QObject::connect(outline, &PieceTreeViewerWidget::cell_changed, outline, [&] { ++repaints; });
    outline->edit_widget->type_combo->setCurrentText("IHC");
    EXPECT_EQ(c->type, "IHC");
    EXPECT_EQ(repaints, 1);

    double_click(piece(0)->tree_item.get());
    EXPECT_FALSE(outline->edit_widget);
    auto* name = tree->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->isVisible());
    EXPECT_EQ(name->text(), "first.tif");
}

struct DeleteCase {
    const char* name;
    int pieces;         // opened: first.tif, then second.tif
    bool select;        // a piece is selected
    bool answer;        // Ok?
    Ids left;           // pieces of the cochlea afterwards
    std::int64_t shown; // the piece shown afterwards; -1: none
};

TEST(ShellDeletePiece, AsksThenTakesTheSelectedPieceEverywhere) {
    const std::vector<DeleteCase> cases = {
        {"Ok: the first remaining piece is shown", 2, true, true, {0}, 0},
        {"Cancel: nothing changes", 2, true, false, {0, 1}, 1},
        {"Ok on the only piece: nothing is shown", 1, true, true, {}, -1},
        {"no selected piece: nothing is asked", 2, false, true, {0, 1}, 1},
    };
    QTemporaryDir dir;
    const QString first = dir.filePath("first.tif"), second = dir.filePath("second.tif");
    fixtures::write_tiff(first.toStdString(), {.rows = 40, .cols = 30, .samples = 3, .bits = 8});
    fixtures::write_tiff(second.toStdString(), {.rows = 60, .cols = 20, .samples = 3, .bits = 8});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedWindow w;
        w.answer = c.answer;
        shell_test::open_images(w, c.pieces == 2 ? QStringList{first, second} : QStringList{first});
        // Pieces by the order they joined (their ids come from their paths).
        const auto order = w.cochlea()->children.keys();
        const auto idx = [&](std::int64_t id) { return std::int64_t(std::find(order.begin(), order.end(), id) - order.begin()); };
        const auto idxs = [&](const Ids& ids) {
            Ids out;
            for (auto id : ids) out.push_back(idx(id));
            return out;
        };
        if (!c.select) w.cochlea()->set_selected_to_none();
        auto* outline = w.findChild<PieceTreeViewerWidget*>();
        auto shown = w.canvas()->active_piece;
        auto c_open = std::make_shared<Cell>(1, shown, 0.9, std::vector<double>{1, 1, 2, 2}, "OHC");
        shown->add_child(c_open);
        outline->editCellProperties(c_open->tree_item.get());
        outline->tree->setCurrentItem(c_open->tree_item.get());
        if (!c.select) w.cochlea()->set_selected_to_none();
        shown.reset();

        outline->delete_piece_button->click();
        EXPECT_EQ(w.asked, c.select ? 1 : 0);
        EXPECT_EQ(idxs(w.cochlea()->children.keys()), c.left);
        Ids rows;
        for (int i = 0; i < outline->tree->topLevelItemCount(); ++i)
            rows.push_back(idx(static_cast<TreeWidgetItem*>(outline->tree->topLevelItem(i))->get_object_index()));
        EXPECT_EQ(rows, c.left);
        EXPECT_EQ(w.findChild<QComboBox*>()->count(), static_cast<int>(c.left.size()));
        if (c.shown < 0) {
            EXPECT_FALSE(w.canvas()->active_piece);
        } else {
            ASSERT_TRUE(w.canvas()->active_piece);
            EXPECT_EQ(idx(w.canvas()->active_piece->id), c.shown);
        }
        const bool deleted = c.left.size() < static_cast<std::size_t>(c.pieces);
        EXPECT_EQ(!outline->edit_widget, deleted);  // the editor of a cell of the deleted piece closed
        if (!c.select) {
            EXPECT_EQ(w.statusBar()->currentMessage(), "No piece is selected to delete");
        }
    }
}

TEST_F(ShellOutline, TearingDownTheWindowWithRowsPickedAndAnEditorOpen) {
    auto window = std::make_unique<ScriptedWindow>();
    shell_test::open_images(*window, {first, second});
    auto* o = window->findChild<PieceTreeViewerWidget*>();
    auto p = std::dynamic_pointer_cast<Piece>(window->cochlea()->children.at(window->cochlea()->children.keys().at(1)));
    auto c = cell(p, 2);
    p.reset();
    o->tree->expandAll();
    o->editCellProperties(c->tree_item.get());
    c.reset();
    ASSERT_TRUE(o->edit_widget);
    window.reset();  // the sanitizers watch for a row or a cochlea used after its end
}

namespace {

// The import panel reaches the outline through the shell: pieces it removes
// leave the tree, an order it changes reorders the tree, UPDATE shows it.
TEST(ShellOutlineImport, ThePanelsPiecesKeepTheOutlineInStep) {
    tarnel::testing::application<QApplication>();
    QTemporaryDir dir;
    const QString first = dir.filePath("first.tif"), second = dir.filePath("second.tif");
    fixtures::write_tiff(first.toStdString(), {.rows = 40, .cols = 30, .samples = 3, .bits = 8});
    fixtures::write_tiff(second.toStdString(), {.rows = 60, .cols = 20, .samples = 3, .bits = 8});
    MainWindow w;
    shell_test::open_images(w, {first, second});
    auto* outline = w.findChild<PieceTreeViewerWidget*>();
    const auto keys = w.cochlea()->children.keys();
    auto p0 = std::dynamic_pointer_cast<Piece>(w.cochlea()->children.at(keys[0]));
    auto p1 = std::dynamic_pointer_cast<Piece>(w.cochlea()->children.at(keys[1]));
    p1->set_relative_order(0);
    p0->set_relative_order(1);
    emit w.piecesUpdated();
    EXPECT_EQ(outline->tree->topLevelItem(0), p1->tree_item.get());
    w.removePiece(p1);
    ASSERT_EQ(outline->tree->topLevelItemCount(), 1);
    EXPECT_EQ(outline->tree->topLevelItem(0), p0->tree_item.get());
    outline->add_piece_button->click();
    int shown_panels = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<ImportImageWidget*>(top) && top->isVisible()) ++shown_panels;
    EXPECT_EQ(shown_panels, 1);
}

}  // namespace
