// The shell places the tool panel, the piece and cell cards and the footer,
// and keeps them in step with the canvas, the shown piece and the document.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTemporaryDir>

#include "gui/outline_entry.h"
#include "app/file_actions.h"
#include "app/main_window.h"
#include "tests/app/shell_fixtures.h"
#include "app/mode_highlights.h"
#include "gui/canvas.h"
#include "gui/cell_card.h"
#include "gui/markup_panel.h"
#include "gui/slide_card.h"
#include "gui/status_strip.h"
#include "platform/colors.h"
#include "state/cochlea.h"
#include "state/load.h"
#include "tests/support/test_application.h"
#include "tests/support/test_support.h"
#include "tests/utils/image_fixtures.h"

namespace {

// Drives a real MainWindow through its buttons, menu actions and signals, then reads the result
// from the canvas, cards and footer. The environment creates the shared QApplication before the
// first test runs, because Qt widgets cannot exist without one. The fixture builds a fresh window
// for each of its tests and looks the panels up while its members initialise; tests that need a
// piece call the image helper themselves. Most checks follow the click or signal directly, so they
// rely on the wiring having finished by the time the call returns.
struct App : ::testing::Environment {
    void SetUp() override { tarnel::testing::application<QApplication>(); }
};
// Initialising a namespace-scope constant registers the environment before the tests are run.
// GoogleTest takes ownership of the object, so nothing here may delete it.
const auto* const app_env = ::testing::AddGlobalTestEnvironment(new App);

TEST(ModeHighlights, EveryCanvasModeHasItsGroupAndTool) {
    // The letters repeat between groups ("S" is in Cell and Synapse), so only group and tool
    // together identify a button. Live evaluation has a group and an empty tool, which is not the
    // same as no highlight at all. The last two rows show that the whole text must match, case
    // included.
    const std::pair<const char*, std::optional<ModeHighlight>> cases[] = {
        {"MOVE MODE", ModeHighlight{"Navigate", "M"}},
        {"SELECT CELL MODE", ModeHighlight{"Cell", "S"}},
        {"ANNOTATE CELL BBOX MODE", ModeHighlight{"Cell", "D"}},
        {"EDIT CELL BBOX MODE", ModeHighlight{"Cell", "E"}},
        {"SELECT SYNAPSE MODE", ModeHighlight{"Synapse", "S"}},
        {"DRAW SYNAPSE MODE", ModeHighlight{"Synapse", "D"}},
        {"EDIT SYNAPSE MODE", ModeHighlight{"Synapse", "E"}},
        {"DRAW EVAL REGION MODE", ModeHighlight{"Eval", "D"}},
        {"EDIT EVAL REGION MODE", ModeHighlight{"Eval", "E"}},
        {"LIVE EVAL MODE", ModeHighlight{"Eval", ""}},
        {"DRAW FREQ PATH MODE", ModeHighlight{"Frequency", "D"}},
        {"EDIT FREQ PATH MODE", ModeHighlight{"Frequency", "E"}},
        {"MOVE", std::nullopt},
        {"move mode", std::nullopt},
    };
    // The mode is streamed into the message because a failure inside the loop would not otherwise
    // say which row it came from.
    for (const auto& [mode, want] : cases) EXPECT_EQ(highlight_of_mode(mode), want) << mode;
}

class InfoWiring : public ::testing::Test {
protected:
    // Finds the single widget of a type anywhere below the window. It uses EXPECT because ASSERT
    // returns without a value and cannot compile in a function that returns a pointer. With no
    // match the result is null, so a test that depends on it checks the pointer first.
    template <typename T>
    T* only() {
        const auto found = window.findChildren<T*>();
        EXPECT_EQ(found.size(), 1);
        return found.isEmpty() ? nullptr : found.front();
    }
    // Looks an action up by its exact text and takes the first match. Callers trigger the result
    // at once, so renaming a menu entry means changing the text here as well.
    QAction* action(const QString& text) {
        for (QAction* a : window.findChildren<QAction*>())
            if (a->text() == text) return a;
        ADD_FAILURE() << "no action " << text.toStdString();
        return nullptr;
    }
    // The highlighted tool buttons, by label and group title.
    std::vector<std::string> highlighted() {
        // A button counts as highlighted when its background is anything but white. The group
        // comes from the parent's "title" property, giving entries such as "Cell/DRAW". Comparing
        // the whole list therefore also catches a button that stayed lit after the mode changed.
        std::vector<std::string> out;
        for (TPushButton* b : tools->findChildren<TPushButton*>())
            if (b->background_color != QColor(255, 255, 255))
                out.push_back(b->parentWidget()->property("title").toString().toStdString() + "/" +
                              b->text().toStdString());
        return out;
    }
    void open_image() {
        const QString path = dir.filePath("piece.tif");
        // Rows and columns differ so that swapped axes would show in the footer's shape text.
        fixtures::write_tiff(path.toStdString(), {.rows = 40, .cols = 30, .samples = 3, .bits = 8});
        shell_test::open_images(window, {path});
        // A failed assertion here ends this helper only, and the calling test carries on.
        ASSERT_TRUE(canvas->active_piece);
    }
    std::string info() { return footer->image_info->text().toStdString(); }

    // Members initialise in this order and are destroyed in reverse. The directory stands before
    // the window so that it outlives it, and the window stands before the pointers because their
    // initialisers search it.
    QTemporaryDir dir;
    MainWindow window;
    // The window owns the canvas and the panels below; these pointers only borrow them and are
    // valid as long as the window is.
    PieceViewerWidget* canvas = window.canvas();
    AnnotateWidget* tools = only<AnnotateWidget>();
    PieceSidebarInfoWidget* piece_card = only<PieceSidebarInfoWidget>();
    CellSidebarInfoWidget* cell_card = only<CellSidebarInfoWidget>();
    FooterWidget* footer = only<FooterWidget>();
};

TEST_F(InfoWiring, PanelsStandInTheirDocksAndTheFooterInTheStatusBar) {
    // Stops before the pointers are used, since the lookups in the fixture report a missing panel
    // without ending the test.
    ASSERT_TRUE(tools && piece_card && cell_card && footer);
    // Climbs from a widget through its parents to the enclosing dock, and gives null when there is
    // none.
    const auto dock_of = [](QWidget* w) {
        while (w && !qobject_cast<QDockWidget*>(w)) w = w->parentWidget();
        return qobject_cast<QDockWidget*>(w);
    };
    ASSERT_TRUE(dock_of(tools));
    EXPECT_EQ(window.dockWidgetArea(dock_of(tools)), Qt::LeftDockWidgetArea);
    ASSERT_TRUE(dock_of(piece_card));
    // Both cards share one dock, so checking the area of one covers the other.
    EXPECT_EQ(dock_of(piece_card), dock_of(cell_card));
    EXPECT_EQ(window.dockWidgetArea(dock_of(piece_card)), Qt::RightDockWidgetArea);
    window.show();
    // Positions are only settled once the window has been shown and laid out, so the order of the
    // cards is compared after this wait.
    tarnel::testing::process_events_until([&] { return piece_card->isVisible(); });
    EXPECT_LT(piece_card->y(), cell_card->y());
    EXPECT_EQ(footer->parentWidget(), window.statusBar());
    // One mode text in the status bar: the footer's.
    int mode_texts = 0;
    // Each comparison adds 0 or 1, so the sum is the number of labels whose text ends in "MODE".
    for (QLabel* l : window.statusBar()->findChildren<QLabel*>()) mode_texts += l->text().endsWith("MODE");
    EXPECT_EQ(mode_texts, 1);
    EXPECT_EQ(footer->mode_label->text(), "MOVE MODE");
    for (QDockWidget* d : {dock_of(tools), dock_of(cell_card)})
        EXPECT_TRUE(window.viewMenu()->actions().contains(d->toggleViewAction()));
}

TEST_F(InfoWiring, ToolButtonsSwitchTheCanvasAndThePanelShowsItsMode) {
    // Member pointers let one loop press any button and read any mode flag. The last field is in
    // the form that highlighted() returns: group title, slash, button text.
    struct Case {
        TPushButton* AnnotateWidget::*button;
        bool PieceViewerWidget::*flag;
        const char* mode;
        const char* shown;
    };
    // MOVE comes last because the window already starts in that mode; as the first row it could
    // pass even if the button did nothing.
    const Case cases[] = {
        {&AnnotateWidget::draw_cell, &PieceViewerWidget::annotate_cell_box_mode, "ANNOTATE CELL BBOX MODE", "Cell/DRAW"},
        {&AnnotateWidget::select_cell, &PieceViewerWidget::select_cell_box_mode, "SELECT CELL MODE", "Cell/SELECT"},
        {&AnnotateWidget::edit_cell, &PieceViewerWidget::edit_cell_box_mode, "EDIT CELL BBOX MODE", "Cell/EDIT"},
        {&AnnotateWidget::select_synapse, &PieceViewerWidget::select_synapse_mode, "SELECT SYNAPSE MODE",
         "Synapse/SELECT"},
        {&AnnotateWidget::draw_synapse, &PieceViewerWidget::annotate_synapse_mode, "DRAW SYNAPSE MODE", "Synapse/DRAW"},
        {&AnnotateWidget::edit_synapse, &PieceViewerWidget::edit_synapse_mode, "EDIT SYNAPSE MODE", "Synapse/EDIT"},
        {&AnnotateWidget::draw_eval_region, &PieceViewerWidget::draw_eval_region_mode, "DRAW EVAL REGION MODE",
         "Eval Region/DRAW"},
        {&AnnotateWidget::edit_eval_region, &PieceViewerWidget::edit_eval_region_mode, "EDIT EVAL REGION MODE",
         "Eval Region/EDIT"},
        {&AnnotateWidget::draw_freq_region, &PieceViewerWidget::annotating_freq_mode, "DRAW FREQ PATH MODE",
         "Frequency/DRAW"},
        {&AnnotateWidget::edit_freq_region, &PieceViewerWidget::edit_freq_mode, "EDIT FREQ PATH MODE",
         "Frequency/EDIT"},
        {&AnnotateWidget::set_move_mode_button, &PieceViewerWidget::move_mode, "MOVE MODE", "Navigate/MOVE"},
    };
    for (const Case& k : cases) {
        (tools->*k.button)->click();
        EXPECT_TRUE(canvas->*k.flag) << k.mode;
        EXPECT_EQ(footer->mode_label->text(), k.mode);
        // The list must hold this one entry, which also proves that the previous row's button went
        // back to white.
        EXPECT_EQ(highlighted(), std::vector<std::string>{k.shown}) << k.mode;
        // Takes the part before the slash. The box is titled "Eval Region" while the panel calls
        // the group "Eval", so that one name is translated before comparing.
        const QString group = QString(k.shown).section('/', 0, 0);
        EXPECT_EQ(tools->selected_group(), group == "Eval Region" ? "Eval" : group) << k.mode;
    }
    // A mode chosen in the menu shows in the panel too; live evaluation has no button.
    action("Edit synapse")->trigger();
    EXPECT_EQ(highlighted(), std::vector<std::string>{"Synapse/EDIT"});
    action("Live evaluation")->trigger();
    EXPECT_TRUE(canvas->live_eval_mode);
    EXPECT_EQ(tools->selected_group(), QString("Eval"));
    // The group stays selected while no button is lit, matching the empty tool that
    // highlight_of_mode gives for this mode.
    EXPECT_EQ(highlighted(), std::vector<std::string>{});
    EXPECT_EQ(footer->mode_label->text(), "LIVE EVAL MODE");
}

TEST_F(InfoWiring, TheOtherToolsReachTheCanvas) {
    // Zooming is checked before an image is opened, so it has to work with no piece shown.
    const double start = canvas->scale;
    tools->zoom_in_button->click();
    EXPECT_NEAR(canvas->scale, start * 1.1, 1e-12);
    tools->zoom_out_button->click();
    // Zooming out must divide by the same 1.1: a factor of 0.9 would end at 0.99 of the start. The
    // tolerance only absorbs floating-point rounding.
    EXPECT_NEAR(canvas->scale, start, 1e-12);
    open_image();
    // The scale right after opening is the one that reset has to restore.
    const double fitted = canvas->scale;
    tools->zoom_out_button->click();
    EXPECT_LT(canvas->scale, fitted);
    tools->reset_view_button->click();
    EXPECT_NEAR(canvas->scale, fitted, 1e-12);

    tools->celltype_combobox->setCurrentText("OHC");
    EXPECT_EQ(canvas->_cell_type, "OHC");

    auto piece = canvas->active_piece;
    // The region is put on the piece directly, so only the clear button's path is under test.
    piece->set_eval_region(std::vector<QPointF>{{1, 1}, {20, 1}, {20, 20}});
    tools->clear_eval_region->click();
    EXPECT_TRUE(piece->eval_region.empty());
    piece->set_freq_path(Piece::Path{{1, 1}, {5, 5}, {9, 2}});
    tools->switch_freq_region->click();
    ASSERT_TRUE(piece->freq_path);
    // Switching reverses the path: (1,1), (5,5), (9,2) now begins at (9,2).
    EXPECT_EQ(piece->freq_path->front(), (tarnel::frequency::PathPoint{9, 2}));
    tools->clear_freq_region->click();
    // Clearing may leave either no path or an empty one; both count as cleared.
    EXPECT_FALSE(piece->freq_path && !piece->freq_path->empty());
}

TEST_F(InfoWiring, EditsReachTheCardsAndTheFooter) {
    open_image();
    EXPECT_EQ(info(), "SHAPE: (40, 30, 3) px | SIZE: (40, 30) um | MIN: 0 | MAX: 255 | dTYPE: uint8 | px: (1 nm)"
                      "| OHC: 0 IHC: 0 SYNAPSE: 0");
    EXPECT_EQ(piece_card->piece_name_label->text(), "piece.tif");
    EXPECT_EQ(cell_card->top_label->text(), "NO CELL SELECTED");

    // No parent is given, and the counts below show both cells landing on the shown piece.
    canvas->addGTCellToParent(std::nullopt, std::vector<double>{1, 2, 10, 12});
    canvas->addGTCellToParent(std::nullopt, std::vector<double>{12.5, 3, 20, 14});
    EXPECT_TRUE(info().ends_with("| OHC: 0 IHC: 2 SYNAPSE: 0"));
    EXPECT_EQ(piece_card->ihc_label->text(), "IHC: 0002");
    // The card follows the newest cell, so it shows ID 0001 and the second box, with 12.5 printed
    // as 0012.
    EXPECT_EQ(cell_card->top_label->text(), "ID: 0001 | SCORE: 1.00 | FREQ: NOTSET | TYPE:");
    EXPECT_EQ(cell_card->bottom_label->text(), "BOX [x0, y0, x1, y1]: [0012, 0003, 0020, 0014]");
    EXPECT_EQ(cell_card->toggle_type->text(), "IHC");
    // The shell's render style colours the toggle.
    EXPECT_EQ(cell_card->ihc_color, tarnel::colors::hex_to_qcolor(window.renderStyle().ihc_color));

    // A type switched on the card reaches the counts and the summary.
    cell_card->toggle_type->click();
    // The total stays at two: the selected cell moves from the IHC count to the OHC count.
    EXPECT_TRUE(info().ends_with("| OHC: 1 IHC: 1 SYNAPSE: 0"));
    EXPECT_EQ(piece_card->ohc_label->text(), "OHC: 0001");

    // Deleting the selected cell empties the card and recounts.
    action("Delete selected")->trigger();
    EXPECT_EQ(cell_card->top_label->text(), "NO CELL SELECTED");
    EXPECT_TRUE(info().ends_with("| OHC: 0 IHC: 1 SYNAPSE: 0"));
    EXPECT_EQ(piece_card->ohc_label->text(), "OHC: 0000");

    // Pointer positions reach the footer; a bad one is reported and changes nothing.
    emit canvas->mouse_position_signal({3.7, -2.2});
    // Coordinates are cut toward zero, so 3.7 gives 3 and -2.2 gives -2, and padded to four
    // characters with the sign included.
    EXPECT_EQ(footer->mouse_position->text(), "POSITION: X/Y (0003, -002)");
    // One coordinate is too few. The error is printed instead of escaping through the signal, so
    // the test captures standard output to see it.
    const std::string out = tarnel::test_support::stdout_of([&] { emit canvas->mouse_position_signal({1.0}); });
    EXPECT_NE(out.find("ValueError"), std::string::npos);
    EXPECT_EQ(footer->mouse_position->text(), "POSITION: X/Y (0003, -002)");
}

TEST_F(InfoWiring, ALoadedDocumentReachesEveryPanel) {
    open_image();
    // Gives the old document a counted, selected cell, so that anything left over after the switch
    // would show.
    canvas->addGTCellToParent(std::nullopt, std::vector<double>{1, 2, 10, 12});

    auto cochlea = std::make_shared<Cochlea>(0, nullptr);
    // Two rows by three columns by three samples makes 18 values, the number the array's shape
    // needs.
    std::vector<std::uint8_t> pixels(2 * 3 * 3, 7);
    auto piece = std::make_shared<Piece>(tarnel::ImageArray::from_values(2, 3, 3, std::move(pixels)), "other.tif", 5,
                                         cochlea);
    // The row's text differs from the file name, which shows that the card takes its name from the
    // tree item.
    piece->tree_item->setText(0, "loaded piece");
    cochlea->add_child(piece);
    // Selecting piece 5 is what makes the window show it once the document arrives.
    cochlea->set_selected_children({5});
    RenderStyleDict style;
    style.ihc_color = "#00ff00";
    auto* files = window.findChild<FileActions*>();
    ASSERT_TRUE(files);
    // Emitting the signal directly skips the file dialog and the reading of a file. The last field
    // is empty: this document brings a style but no render hints.
    emit files->documentLoaded(LoadedCochlea{cochlea, to_map(style), std::nullopt});

    EXPECT_EQ(canvas->active_piece, piece);
    EXPECT_EQ(piece_card->piece_name_label->text(), "loaded piece");
    EXPECT_EQ(piece_card->ihc_label->text(), "IHC: 0000");
    EXPECT_TRUE(info().starts_with("SHAPE: (2, 3, 3) px"));
    EXPECT_EQ(cell_card->top_label->text(), "NO CELL SELECTED");
    EXPECT_EQ(cell_card->ihc_color, QColor(0, 255, 0));

    // No piece shown: the panels show none.
    window.showPiece(nullptr);
    EXPECT_TRUE(info().starts_with("SHAPE: (0, 0, 0) px"));
}

}  // namespace
