// The annotation workbench as one: the counts, the shown piece, its view and
// the selection agree across the canvas, the outline, the cards, the footer
// and the chooser whatever changed them, and the workbench's commands act
// only while it shows.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>
#include <functional>

#include "app/file_actions.h"
#include "app/import_wiring.h"
#include "app/main_window.h"
#include "gui/canvas.h"
#include "gui/cell_card.h"
#include "gui/inference_panel.h"
#include "gui/outline_entry.h"
#include "gui/slide_card.h"
#include "gui/slide_outline.h"
#include "gui/status_strip.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/load.h"
#include "state/piece.h"
#include "state/piece_order.h"
#include "tests/app/shell_fixtures.h"
#include "tests/support/test_application.h"
#include "widgets/tapper.h"

namespace {

struct App : ::testing::Environment {
    void SetUp() override { tarnel::testing::application<QApplication>(); }
};
const auto* const app_env = ::testing::AddGlobalTestEnvironment(new App);

// A window whose DEL PIECE question is answered from a script.
class AskingWindow : public shell_test::ScriptedWindow {
public:
    QStringList questions;

protected:
    bool _confirm_piece_deletion(const QString& question) override {
        questions << question;
        return true;
    }
};

// The window with pieces made in memory, added as the import panel adds them.
struct Workbench {
    AskingWindow w;
    PieceViewerWidget* canvas = w.canvas();
    PieceTreeViewerWidget* outline = w.findChild<PieceTreeViewerWidget*>();
    QComboBox* chooser = w.findChild<QComboBox*>();
    CellSidebarInfoWidget* cell_card = w.findChild<CellSidebarInfoWidget*>();
    PieceSidebarInfoWidget* piece_card = w.findChild<PieceSidebarInfoWidget*>();
    FooterWidget* footer = w.findChild<FooterWidget*>();
    EvalWidget* eval = w.findChild<EvalWidget*>();

    Workbench() {
        w.resize(1280, 800);
        w.show();
        QApplication::processEvents();
    }

    std::shared_ptr<Piece> add(const std::string& name, std::int64_t rows, std::int64_t cols,
                               std::optional<std::int64_t> order = std::nullopt) {
        auto piece = std::make_shared<Piece>(tarnel::ImageArray(rows, cols, 3, tarnel::DType::uint8), name,
                                             next_id++, w.cochlea());
        piece->relative_order = order;
        w.findChild<ImportWiring*>()->addPieces({piece});
        return piece;
    }
    static std::shared_ptr<Cell> cell(const std::shared_ptr<Piece>& piece, std::int64_t id, double score,
                                      const char* type = "OHC") {
        auto c = std::make_shared<Cell>(id, piece, score, std::vector<double>{4.0 * id, 2, 4.0 * id + 3, 5},
                                        std::string(type));
        piece->add_children(std::vector<StateItem::Ptr>{c});
        return c;
    }
    void choose(const std::shared_ptr<Piece>& piece) {
        const int entry = chooser->findData(QVariant::fromValue(piece->id));
        ASSERT_GE(entry, 0);
        chooser->setCurrentIndex(entry);
        emit chooser->activated(entry);
    }
    void pick(const std::shared_ptr<StateItem>& item) { outline->tree->setCurrentItem(item->tree_item.get()); }
    // The state item of the outline's current row, by its id path.
    std::int64_t current_row_id() const {
        auto* row = dynamic_cast<TreeWidgetItem*>(outline->tree->currentItem());
        return row ? row->get_object_index() : -1;
    }
    QString footer_counts() const {
        const QString info = footer->image_info->text();
        return info.mid(info.indexOf("| OHC:"));
    }
    void show_page(int index) {
        w.findChild<QStackedWidget*>()->setCurrentIndex(index);
        QApplication::processEvents();
    }

    std::int64_t next_id = 1;
};

// Thresholds, detector results, edits, loads and imports all change which
// cells are accepted: the footer and the piece card count what is accepted.
TEST(ShellAgreement, CountsFollowWhateverChangesTheAcceptedCells) {
    Workbench b;
    auto piece = b.add("counted.tif", 40, 60);
    for (std::int64_t id : {1, 2, 3}) Workbench::cell(piece, id, 0.25 * id, id == 3 ? "IHC" : "OHC");
    emit b.canvas->updated_state();  // as any edit announces itself
    ASSERT_EQ(b.footer_counts(), "| OHC: 0 IHC: 1 SYNAPSE: 0");  // above 0.5: the IHC alone
    const struct {
        int cell_threshold;  // percent on the slider
        QString footer;
        QString card_ohc, card_ihc;
    } cases[] = {
        {20, "| OHC: 2 IHC: 1 SYNAPSE: 0", "OHC: 0002", "IHC: 0001"},
        {60, "| OHC: 0 IHC: 1 SYNAPSE: 0", "OHC: 0000", "IHC: 0001"},
        {90, "| OHC: 0 IHC: 0 SYNAPSE: 0", "OHC: 0000", "IHC: 0000"},
        {40, "| OHC: 1 IHC: 1 SYNAPSE: 0", "OHC: 0001", "IHC: 0001"},
    };
    for (const auto& c : cases) {
        b.eval->cell_threshold_spinbox->slider->setValue(c.cell_threshold);
        EXPECT_EQ(b.footer_counts(), c.footer) << c.cell_threshold;
        EXPECT_EQ(b.piece_card->ohc_label->text(), c.card_ohc) << c.cell_threshold;
        EXPECT_EQ(b.piece_card->ihc_label->text(), c.card_ihc) << c.cell_threshold;
    }
}

// While another workbench shows, the annotation's commands are off (menus,
// tool bars and shortcuts alike); back on it they are as they were.
TEST(ShellAgreement, AnnotationCommandsActOnlyWhileTheAnnotationShows) {
    Workbench b;
    auto piece = b.add("pathed.tif", 40, 60);
    piece->set_freq_path(Piece::Path{{1, 1}, {30, 20}, {50, 30}});
    QAction* clear_path = shell_test::action(b.w, "Clear frequency path");
    QAction* reverse = shell_test::action(b.w, "Reverse frequency path");
    reverse->setEnabled(false);  // off before: stays off
    std::vector<QAction*> commands;
    for (const char* text : {"Delete selected", "Clear evaluation region", "Clear frequency path",
                             "Reverse frequency path", "Move", "Draw cell", "Edit frequency path", "Live evaluation",
                             "Zoom in", "Zoom out", "Fit to window", "Cancel drawing", "Import images…",
                             "&Import VOC Boxes into Active Piece…"})
        commands.push_back(shell_test::action(b.w, text));
    QAction* save = shell_test::action(b.w, "&Save…");
    std::map<QAction*, bool> before;
    for (QAction* a : commands) before[a] = a->isEnabled();

    for (int page : {2, 1}) {  // Training, then ABR
        b.show_page(page);
        for (const auto& [a, on] : before) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
        EXPECT_TRUE(save->isEnabled());  // the document is no single workbench's
        clear_path->trigger();
        ASSERT_TRUE(piece->freq_path);
        EXPECT_FALSE(piece->freq_path->empty());
    }
    b.show_page(0);
    for (const auto& [a, on] : before) EXPECT_EQ(a->isEnabled(), on) << a->text().toStdString();
    EXPECT_FALSE(reverse->isEnabled());
    clear_path->trigger();
    EXPECT_TRUE(!piece->freq_path || piece->freq_path->empty());
}

// Whatever shows another piece (the chooser, the outline, an import, a
// document, a deletion), the outline highlights it, the view is the fitted
// one of its image, and a snapshot window of the piece before is gone.
TEST(ShellAgreement, AnotherPieceShownIsHighlightedFittedAndLosesTheSnapshotWindow) {
    Workbench b;
    auto wide = b.add("wide.tif", 300, 900);
    auto small = b.add("small.tif", 20, 30);
    auto tall = b.add("tall.tif", 400, 100);
    const struct {
        const char* way;
        std::function<std::shared_ptr<Piece>(Workbench&)> show;
    } cases[] = {
        {"chooser", [&](Workbench& b) { b.choose(wide); return wide; }},
        {"outline", [&](Workbench& b) { b.pick(small); return small; }},
        {"chooser again", [&](Workbench& b) { b.choose(tall); return tall; }},
        {"import", [&](Workbench& b) { return b.add("imported.tif", 50, 50); }},
        {"deletion",
         [&](Workbench& b) {
             b.pick(small);
             b.outline->delete_piece_button->click();
             return b.canvas->active_piece;
         }},
        {"document",
         [&](Workbench& b) {
             auto cochlea = std::make_shared<Cochlea>(0, nullptr);
             auto loaded = std::make_shared<Piece>(tarnel::ImageArray(60, 20, 3, tarnel::DType::uint8), "loaded.tif",
                                                   77, cochlea);
             cochlea->add_child(loaded);
             cochlea->set_selected_children({77});
             emit b.w.findChild<FileActions*>()->documentLoaded(LoadedCochlea{cochlea, std::nullopt, std::nullopt});
             return loaded;
         }},
    };
    for (const auto& c : cases) {
        // The view and the window as the piece before left them.
        b.canvas->zoomIn();
        b.canvas->zoomIn();
        b.canvas->setEvalWindow({1, 1, 10, 10});
        const auto shown = c.show(b);
        ASSERT_TRUE(shown) << c.way;
        ASSERT_EQ(b.canvas->active_piece, shown) << c.way;
        EXPECT_EQ(b.current_row_id(), shown->id) << c.way;
        EXPECT_EQ(b.chooser->currentData().value<std::int64_t>(), shown->id) << c.way;
        EXPECT_FALSE(b.canvas->_eval_window) << c.way;
        const double scale = b.canvas->scale;
        const QPointF offset = b.canvas->_pixmap_offset;
        b.canvas->resetImageToViewport();
        EXPECT_DOUBLE_EQ(scale, b.canvas->scale) << c.way;
        EXPECT_EQ(offset, b.canvas->_pixmap_offset) << c.way;
    }
}

// The window stays while its own piece stays shown, and goes with it.
TEST(ShellAgreement, TheSnapshotWindowGoesWithItsPiece) {
    Workbench b;
    auto first = b.add("first.tif", 30, 40);
    auto second = b.add("second.tif", 30, 40);
    b.canvas->setEvalWindow({1, 1, 10, 10});
    b.choose(second);  // shown already
    EXPECT_TRUE(b.canvas->_eval_window);
    b.pick(second);
    b.outline->delete_piece_button->click();
    EXPECT_EQ(b.canvas->active_piece, first);
    EXPECT_FALSE(b.canvas->_eval_window);
}

// DEL PIECE asks about the piece by name, the one the outline and the canvas show.
TEST(ShellAgreement, DeletePieceNamesThePieceItDeletes) {
    Workbench b;
    auto first = b.add("first.tif", 30, 40);
    auto second = b.add("second.tif", 30, 40);
    b.choose(first);  // the chooser, not the outline, changed the piece
    EXPECT_EQ(b.current_row_id(), first->id);
    b.outline->delete_piece_button->click();
    ASSERT_EQ(b.w.questions.size(), 1);
    EXPECT_TRUE(b.w.questions[0].contains("'first.tif'")) << b.w.questions[0].toStdString();
    EXPECT_FALSE(b.w.cochlea()->children.contains(first->id));
    EXPECT_EQ(b.canvas->active_piece, second);
    EXPECT_EQ(b.current_row_id(), second->id);
}

// One selection: whichever way a cell is picked or dropped, the canvas, the
// outline and the cell card show the same.
TEST(ShellAgreement, OneSelectionAcrossCanvasOutlineAndCellCard) {
    Workbench b;
    auto piece = b.add("cells.tif", 40, 60);
    auto a = Workbench::cell(piece, 1, 0.9), c = Workbench::cell(piece, 2, 0.9);
    emit b.canvas->updated_state();
    const auto card_names = [&](std::int64_t id) { return b.cell_card->top_label->text().contains(QString("ID: %1 ").arg(id, 4, 10, QChar(u'0'))); };
    ASSERT_EQ(b.cell_card->top_label->text(), "NO CELL SELECTED");

    // Outline → canvas and card.
    b.pick(a);
    EXPECT_EQ(piece->selected, (std::vector<std::int64_t>{a->id}));
    EXPECT_TRUE(card_names(a->id)) << b.cell_card->top_label->text().toStdString();

    // Canvas → outline and card: a click inside the other cell's box.
    b.canvas->enableSelectBoxMode();
    const QPoint at = b.canvas->to_widget(QPointF(9.5, 3.5)).toPoint();
    QTest::mouseClick(b.canvas, Qt::LeftButton, {}, at);
    ASSERT_EQ(piece->selected, (std::vector<std::int64_t>{c->id}));
    EXPECT_EQ(b.current_row_id(), c->id);
    EXPECT_TRUE(card_names(c->id)) << b.cell_card->top_label->text().toStdString();

    // Deletion → nothing selected anywhere; the outline highlights the piece.
    shell_test::action(b.w, "Delete selected")->trigger();
    EXPECT_FALSE(piece->children.contains(c->id));
    EXPECT_EQ(b.cell_card->top_label->text(), "NO CELL SELECTED");
    EXPECT_EQ(b.current_row_id(), piece->id);
}

// A zoom moves the image under a pointer that stays put: the footer names the
// point now under it.
TEST(ShellAgreement, TheFooterFollowsAZoomUnderThePointer) {
    Workbench b;
    b.add("zoomed.tif", 300, 400);
    const QPoint at = b.canvas->rect().center() + QPoint(120, 80);
    QCursor::setPos(b.canvas->mapToGlobal(at));
    QApplication::processEvents();
    for (int step = 0; step < 2; ++step) {
        b.canvas->zoomIn();
        const QPointF under = b.canvas->to_image(QPointF(at));
        EXPECT_EQ(b.footer->mouse_position->text(),
                  QString::fromStdString(tarnel::status_strip::position_text(std::vector<double>{under.x(), under.y()})));
    }
}

// A reversed or edited path moves the cells' frequencies; the cell card shows the new one.
TEST(ShellAgreement, AnEditedPathGivesTheCellsTheirFrequenciesAgain) {
    Workbench b;
    auto piece = b.add("path.tif", 40, 60);
    piece->set_freq_path(Piece::Path{{0, 3}, {59, 3}});
    auto a = Workbench::cell(piece, 1, 0.9);
    b.pick(a);
    b.w.findChild<EvalWidget*>()->assign_freq_button->click();
    ASSERT_TRUE(a->frequency);
    const double before = *a->frequency;
    const QString card = b.cell_card->top_label->text();
    shell_test::action(b.w, "Reverse frequency path")->trigger();
    ASSERT_TRUE(a->frequency);
    EXPECT_NE(*a->frequency, before);
    EXPECT_NE(b.cell_card->top_label->text(), card);
}

// The import list, the outline and the chooser list pieces in one order.
TEST(ShellAgreement, EveryListOfPiecesRunsFromBaseToApex) {
    Workbench b;
    auto apex = b.add("apex.tif", 20, 20, 2);
    auto loose = b.add("loose.tif", 20, 20);
    auto base = b.add("base.tif", 20, 20, 0);
    auto middle = b.add("middle.tif", 20, 20, 1);
    std::vector<std::int64_t> want;
    for (const auto& p : tarnel::base_to_apex(b.w.cochlea()->children)) want.push_back(p->id);
    ASSERT_EQ(want, (std::vector<std::int64_t>{base->id, middle->id, apex->id, loose->id}));
    std::vector<std::int64_t> chooser, outline;
    for (int i = 0; i < b.chooser->count(); ++i) chooser.push_back(b.chooser->itemData(i).value<std::int64_t>());
    for (int i = 0; i < b.outline->tree->topLevelItemCount(); ++i)
        outline.push_back(static_cast<TreeWidgetItem*>(b.outline->tree->topLevelItem(i))->get_object_index());
    EXPECT_EQ(chooser, want);
    EXPECT_EQ(outline, want);
}

// A message longer than the room kept for messages is drawn whole: the footer yields.
TEST(ShellAgreement, ALongStatusMessageIsReadableWhole) {
    Workbench b;
    b.add("piece.tif", 30, 40);
    QStatusBar* bar = b.w.statusBar();
    const QString message = "Imported 6 cells from /tmp/tarnel-boxes/a-rather-long-folder/annotations.xml, skipped 1 box";
    bar->showMessage(message);
    QApplication::processEvents();
    const int needed = bar->fontMetrics().horizontalAdvance(message);
    EXPECT_GE(b.footer->isVisible() ? b.footer->x() : bar->width(), needed);
    bar->showMessage("Ready");
    QApplication::processEvents();
    EXPECT_TRUE(b.footer->isVisible());
    EXPECT_GE(b.footer->x() + b.footer->width(), bar->width() - 40);  // the footer has its room back
    EXPECT_LE(b.footer->x(), 240);
}

}  // namespace
