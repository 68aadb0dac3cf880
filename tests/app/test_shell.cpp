// The shell opens images into pieces, shows one, and drives the canvas's
// modes, zoom, Escape and Delete from its actions.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QCursor>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <atomic>

#include "app/image_actions.h"
#include "app/main_window.h"
#include "tests/app/shell_fixtures.h"
#include "gui/canvas.h"
#include "gui/learning_panel.h"
#include <QMenuBar>
#include <QStackedWidget>
#include "gui/outline_entry.h"
#include "state/piece.h"
#include "tests/support/test_application.h"
#include "tests/utils/image_fixtures.h"

namespace {

// Each test builds its own window, triggers actions found by their text, and reads the result from
// the canvas's public fields or from the window's widgets. A global test environment sets up the
// application object first, because Qt widgets need one. Tests that need a piece write small TIFFs
// to a temporary directory and run the event loop until active_piece is set, since it may still be
// null when open_images returns.
struct App : ::testing::Environment {
    void SetUp() override { tarnel::testing::application<QApplication>(); }
};
// Initialising this constant registers the environment before main runs. GoogleTest then owns the
// object, so nothing here deletes it.
const auto* const app_env = ::testing::AddGlobalTestEnvironment(new App);

QAction* action(MainWindow& w, const QString& text) {
    for (QAction* a : w.findChildren<QAction*>())
        if (a->text() == text) return a;
    // The fatal ASSERT macros only compile in functions returning void, so a miss is recorded here
    // and null returned.
    ADD_FAILURE() << "no action " << text.toStdString();
    return nullptr;
}

QString mode_label(MainWindow& w) {
    // The label is recognised by its ending, so any mode's text matches; without such a label the
    // result is an empty string.
    for (QLabel* l : w.statusBar()->findChildren<QLabel*>())
        if (l->text().endsWith("MODE")) return l->text();
    return {};
}

TEST(Shell, OpensImagesAsPiecesAndShowsTheLastOneFitted) {
    QTemporaryDir dir;
    const QString first = dir.filePath("first.tif"), second = dir.filePath("second.tif");
    fixtures::write_tiff(first.toStdString(), {.rows = 40, .cols = 30, .samples = 3, .bits = 16});
    fixtures::write_tiff(second.toStdString(), {.rows = 60, .cols = 20, .samples = 1, .bits = 16});
    shell_test::ScriptedWindow w;
    // The missing file sits between two real ones, so the test also shows that a failed open does
    // not stop those after it.
    shell_test::open_images(w, {first, dir.filePath("missing.tif"), second});
    PieceViewerWidget* canvas = w.canvas();
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return canvas->active_piece != nullptr; }));
    ASSERT_TRUE(canvas->active_piece);
    EXPECT_EQ(canvas->active_piece->filename, second.toStdString());
    ASSERT_TRUE(canvas->pixmap);
    // QSize is width by height, so 60 rows and 20 columns give (20, 60). The two images differ in
    // size, which lets the pixmap show which piece is drawn.
    EXPECT_EQ(canvas->pixmap->size(), QSize(20, 60));
    auto* chooser = w.findChild<QComboBox*>();
    ASSERT_TRUE(chooser);
    ASSERT_EQ(chooser->count(), 2);
    EXPECT_EQ(chooser->itemText(0), "first.tif");
    EXPECT_EQ(chooser->currentText(), "second.tif");
    // Choosing the other piece shows it.
    chooser->setCurrentIndex(0);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits it
    // itself.
    emit chooser->activated(0);
    EXPECT_EQ(canvas->active_piece->filename, first.toStdString());
    EXPECT_EQ(canvas->pixmap->size(), QSize(30, 40));
}

TEST(Shell, ModeZoomAndEscapeActionsDriveTheCanvas) {
    MainWindow w;
    PieceViewerWidget* canvas = w.canvas();
    EXPECT_EQ(mode_label(w), "MOVE MODE");
    action(w, "Draw cell")->trigger();
    EXPECT_TRUE(canvas->annotate_cell_box_mode);
    EXPECT_EQ(mode_label(w), "ANNOTATE CELL BBOX MODE");
    // The mode is changed on the canvas directly, so the action can only become checked if the
    // canvas reports back.
    canvas->enableLiveEvalmode();  // the actions follow the canvas
    EXPECT_TRUE(action(w, "Live evaluation")->isChecked());
    const double zoom = canvas->scale;
    action(w, "Zoom in")->trigger();
    // One step multiplies the scale by 1.1 and zooming out undoes it: 1.0 becomes 1.1, then 1.0
    // again, within rounding.
    EXPECT_NEAR(canvas->scale, zoom * 1.1, 1e-12);
    action(w, "Zoom out")->trigger();
    EXPECT_NEAR(canvas->scale, zoom, 1e-12);
    // A position set by hand gives Escape something to clear.
    canvas->_synapse_pos_0 = {1, 2};
    QAction* escape = action(w, "Cancel drawing");
    EXPECT_EQ(escape->shortcut(), QKeySequence(Qt::Key_Escape));
    escape->trigger();
    EXPECT_TRUE(canvas->_synapse_pos_0.empty());
}

TEST(Shell, DeleteRemovesTheSelectedChildrenOfTheShownPiece) {
    QTemporaryDir dir;
    const QString path = dir.filePath("piece.tif");
    fixtures::write_tiff(path.toStdString(), {.rows = 40, .cols = 30, .samples = 3, .bits = 8});
    MainWindow w;
    shell_test::open_images(w, {path});
    PieceViewerWidget* canvas = w.canvas();
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return canvas->active_piece != nullptr; }));
    ASSERT_TRUE(canvas->active_piece);
    canvas->addSynapseToParent(1, 1, 5, 5);
    canvas->addSynapseToParent(2, 2, 6, 6);  // selected alone
    QAction* remove = action(w, "Delete selected");
    EXPECT_EQ(remove->shortcut(), QKeySequence(QKeySequence::Delete));
    remove->trigger();
    // Children are keyed from 0 in order of adding, so the first stays and the selected second,
    // key 1, goes.
    EXPECT_TRUE(canvas->active_piece->children.contains(0));
    EXPECT_FALSE(canvas->active_piece->children.contains(1));
}

// The Workbench menu switches the centre between the canvas, the ABR page and
// the training panel.
TEST(Shell, TheWorkbenchMenuSwitchesTheCentralPage) {
    MainWindow w;
    auto* stack = w.findChild<QStackedWidget*>();
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack->currentWidget(), w.canvas());
    QMenu* menu = nullptr;
    for (QAction* a : w.menuBar()->actions())
        if (a->text() == "Workbench") menu = a->menu();
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction* a : menu->actions()) titles << a->text();
    // The order matters as well as the names: the steps below pick entries by position, 2 for
    // Training and 0 for Annotation.
    EXPECT_EQ(titles, (QStringList{"Annotation", "ABR", "Training"}));
    menu->actions().at(2)->trigger();
    // The cast yields null for a page of another class, so the assertion below checks which page
    // is shown.
    auto* training = qobject_cast<TrainWidget*>(stack->currentWidget());
    ASSERT_TRUE(training);
    EXPECT_EQ(training->train_task_combobox->currentText(), "Cell Detection");
    menu->actions().at(0)->trigger();
    EXPECT_EQ(stack->currentWidget(), w.canvas());
}

}  // namespace
