// The shell's own duties: the document's piece shown, imported cells shown
// at once, live evaluation, the Edit menu, unsaved changes, messages and the
// status bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <functional>

#include "app/file_actions.h"
#include "gui/canvas.h"
#include "state/cochlea.h"
#include "state/load.h"
#include "state/piece.h"
#include "state/save.h"
#include "tests/app/shell_fixtures.h"
#include "tests/support/test_application.h"
#include "tests/utils/image_fixtures.h"

namespace {

using shell_test::action;
using shell_test::ScriptedWindow;
using Choice = ScriptedWindow::SaveChoice;

// Widgets need a QApplication before the first of them is built. GoogleTest runs this SetUp once,
// ahead of the tests, so each test can build its window at once.
struct App : ::testing::Environment {
    void SetUp() override { tarnel::testing::application<QApplication>(); }
};
// Registered while statics are initialized, which is before the tests run. GoogleTest takes
// ownership of the environment and deletes it, so nothing here may.
const auto* const app_env = ::testing::AddGlobalTestEnvironment(new App);

// Adds an in-memory piece to the cochlea without selecting it. The image has 30 + id rows, so ids
// 0, 1 and 2 give heights of 30, 31 and 32 and no two pieces share a size.
std::shared_ptr<Piece> piece_of(const std::shared_ptr<Cochlea>& cochlea, std::int64_t id, const std::string& name) {
    auto piece = std::make_shared<Piece>(tarnel::ImageArray(30 + id, 40, 3, tarnel::DType::uint8), name, id, cochlea);
    cochlea->add_child(piece);
    return piece;
}

// The tests emit this object's signals themselves, to play a finished load, save or import without
// going through a file dialog.
FileActions* file_actions(MainWindow& w) { return w.findChild<FileActions*>(); }

// A window showing one image of 40 × 30 pixels, taken as saved.
struct OnePiece {
    // Declared before the window, so it is destroyed after it: the image file outlives the window
    // that opened it.
    QTemporaryDir dir;
    ScriptedWindow w;
    PieceViewerWidget* canvas = w.canvas();
    std::shared_ptr<Piece> piece;

    OnePiece() {
        // The image goes through the window's own opening path, unlike those of piece_of, and the
        // piece is then taken from the canvas, so it is the one being shown.
        const QString path = dir.filePath("piece.tif");
        fixtures::write_tiff(path.toStdString(), {.rows = 30, .cols = 40, .samples = 3, .bits = 8});
        shell_test::open_images(w, {path});
        piece = canvas->active_piece;
        // Only the signal is sent; nothing is written to that path. It makes the present state the
        // saved one, so a test starts without unsaved changes and whatever differs later is its
        // own doing.
        emit file_actions(w)->documentSaved(dir.filePath("saved.tarnel"));
    }
};

TEST(ShellDocument, AnOpenedDocumentIsShownOnItsSelectedPieceInTheCanvasAndTheChooser) {
    struct Case {
        const char* name;
        std::int64_t selected;
    };
    for (const Case& k : {Case{"the first", 0}, Case{"the middle", 1}, Case{"the last", 2}}) {
        SCOPED_TRACE(k.name);
        // Pieces with the same ids already shown, the last one active.
        OnePiece before;
        // Two more openings of the same file bring the window to three pieces, as many as the
        // document about to replace them has.
        shell_test::open_images(before.w, {before.dir.filePath("piece.tif"), before.dir.filePath("piece.tif")});
        auto cochlea = std::make_shared<Cochlea>(4, nullptr);
        std::vector<std::shared_ptr<Piece>> pieces;
        // Each id is also the index in the vector, which lets k.selected serve both for the
        // selection and for looking up the expected piece.
        for (std::int64_t id : {0, 1, 2}) pieces.push_back(piece_of(cochlea, id, "p" + std::to_string(id) + ".tif"));
        // The selection has to be in place before the signal, since the window chooses the piece
        // to show while handling it.
        cochlea->set_selected_children({k.selected});
        emit file_actions(before.w)->documentLoaded(LoadedCochlea{cochlea, std::nullopt, std::nullopt});
        // Compares the piece objects and not their ids: a piece left over from before could carry
        // the same id and pass unnoticed.
        EXPECT_EQ(before.canvas->active_piece, pieces[static_cast<std::size_t>(k.selected)]);
        EXPECT_EQ(before.w.findChild<QComboBox*>()->currentText().toStdString(),
                  "p" + std::to_string(k.selected) + ".tif");
        EXPECT_FALSE(before.w.hasUnsavedChanges());  // as opened
    }
}

TEST(ShellDocument, ADocumentOpenedFromAFileShowsThePieceTheLoaderSelected) {
    QTemporaryDir dir;
    auto cochlea = std::make_shared<Cochlea>(4, nullptr);
    for (std::int64_t id : {0, 1, 2}) piece_of(cochlea, id, "p" + std::to_string(id) + ".tif");
    const QString path = dir.filePath("three.tarnel");
    // No piece is selected before saving, so the one shown after loading is the loader's choice:
    // p2.tif, the last of the three added.
    save_tarnel_file(path, *cochlea);
    ScriptedWindow w;
    auto loaded = load_tarnel_file(path);
    ASSERT_TRUE(loaded);
    emit file_actions(w)->documentLoaded(*loaded);
    ASSERT_TRUE(w.canvas()->active_piece);
    EXPECT_EQ(w.canvas()->active_piece, loaded->cochlea->get_selected_piece());
    EXPECT_EQ(w.findChild<QComboBox*>()->currentText(), "p2.tif");
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    // Returning false from the filter passes the event on, so the canvas still paints as it would
    // without the counter.
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST(ShellDocument, ImportedCellsAreShownAtOnceAndReported) {
    OnePiece s;
    s.w.show();
    tarnel::testing::process_events_until([&] { return s.canvas->isVisible(); });
    // Lets the paints caused by showing the window run first. The counter is installed after them,
    // so that what it counts comes from the import.
    QApplication::processEvents();
    PaintCounter counter;
    s.canvas->installEventFilter(&counter);
    int states = 0;
    QObject::connect(s.canvas, &PieceViewerWidget::updated_state, [&] { ++states; });
    // The cell is put straight into the piece, as an import leaves it, and the signal follows.
    // Exactly one updated_state is expected over both steps.
    s.piece->add_child(std::make_shared<Cell>(0, s.piece, 1.0, std::vector<double>{5, 5, 15, 15}, "OHC"));
    emit file_actions(s.w)->cellsImported(s.piece, 1);
    EXPECT_EQ(states, 1);
    // The state signal arrives during the emit, but a repaint waits for the event loop, so it has
    // to be waited for.
    tarnel::testing::process_events_until([&] { return counter.paints > 0; });
    EXPECT_GT(counter.paints, 0);
    s.canvas->removeEventFilter(&counter);
}

// Two flags are followed: live_mode on the piece and live_eval_mode on the canvas. Both must be
// off after each way out, or one would go on evaluating without the other.
TEST(ShellLive, TheSquareEntersLiveModeAndEveryWayOutLeavesIt) {
    struct Case {
        const char* name;
        std::function<void(OnePiece&)> leave;
        bool canvas_stays_live;
    };
    const Case cases[] = {
        {"another mode", [](OnePiece& s) { s.canvas->enableSelectBoxMode(); }, false},
        {"Escape", [](OnePiece& s) { action(s.w, "Cancel drawing")->trigger(); }, false},
        {"another piece shown",
         [](OnePiece& s) { shell_test::open_images(s.w, {s.dir.filePath("piece.tif")}); }, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        OnePiece s;
        s.canvas->enableLiveEvalmode();  // announces the canvas's square
        ASSERT_TRUE(s.piece->live_mode);
        // The square is 255 on a side although the image is only 40 × 30, so the area reaches the
        // piece without being cut to the image.
        EXPECT_EQ(tarnel::text::of(*s.piece->live_area), "[0.0, 0.0, 255.0, 255.0]");
        // Stands in for dragging the square: the new area must replace the old one and leave live
        // mode on.
        emit s.canvas->liveUpdateRegionChanged({2, 3, 12, 13});  // the square moved
        EXPECT_TRUE(s.piece->live_mode);
        EXPECT_EQ(tarnel::text::of(*s.piece->live_area), "[2.0, 3.0, 12.0, 13.0]");
        k.leave(s);
        // In the last case the canvas already shows another piece. s.piece still holds the first,
        // so this checks that the piece left behind was switched off.
        EXPECT_FALSE(s.piece->live_mode);
        EXPECT_EQ(s.canvas->live_eval_mode, k.canvas_stays_live);
    }
}

TEST(ShellEditMenu, ClearsTheRegionAndThePathAndReversesThePath) {
    OnePiece s;
    EXPECT_EQ(shell_test::menu_texts(s.w, "Edit"),
              (QStringList{"Delete selected", "Clear evaluation region", "Clear frequency path",
                           "Reverse frequency path"}));
    s.piece->set_eval_region(std::vector<QPointF>{{1, 1}, {20, 1}, {20, 20}});
    // The ends differ in x, 0 and 39, so the first point tells the direction: after the reversal
    // it must be {39, 5}.
    s.piece->set_freq_path(Piece::Path{{0, 5}, {10, 5}, {39, 5}});
    action(s.w, "Reverse frequency path")->trigger();
    ASSERT_TRUE(s.piece->freq_path);
    EXPECT_EQ(s.piece->freq_path->front(), (tarnel::frequency::PathPoint{39, 5}));
    action(s.w, "Clear frequency path")->trigger();
    // A cleared path may be either absent or present without points; both count as cleared.
    EXPECT_FALSE(s.piece->freq_path && !s.piece->freq_path->empty());
    action(s.w, "Clear evaluation region")->trigger();
    EXPECT_TRUE(s.piece->eval_region.empty());
}

// Several of these changes are made directly on the state and emit nothing through the window, so
// hasUnsavedChanges cannot depend on having been told of them.
TEST(ShellUnsavedChanges, EveryKindOfChangeCountsAndSavingOrOpeningClearsIt) {
    struct Case {
        const char* name;
        std::function<void(OnePiece&)> change;
    };
    const Case cases[] = {
        {"a drawn cell", [](OnePiece& s) { s.canvas->addGTCellToParent(std::nullopt, std::vector<double>{1, 1, 9, 9}); }},
        {"a moved box",
         [](OnePiece& s) {
             s.piece->add_child(std::make_shared<Cell>(7, s.piece, 1.0, std::vector<double>{1, 1, 9, 9}, "OHC"));
             // Adding the cell is a change in itself. Marking the state as saved here leaves the
             // moved edge, from 9 to 10, as the only difference.
             emit file_actions(s.w)->documentSaved("x");
             std::dynamic_pointer_cast<Cell>(s.piece->children.at(7))->bbox[2] = 10;
         }},
        {"thresholds", [](OnePiece& s) { s.piece->set_thresholds({0.3, 0.4}); }},
        {"a region", [](OnePiece& s) { s.piece->set_eval_region(std::vector<QPointF>{{1, 1}, {9, 1}, {9, 9}}); }},
        {"a path", [](OnePiece& s) { s.piece->set_freq_path(Piece::Path{{0, 5}, {39, 5}}); }},
        {"metadata", [](OnePiece& s) { s.piece->set_animal("Mouse"); }},
        {"another image", [](OnePiece& s) { shell_test::open_images(s.w, {s.dir.filePath("piece.tif")}); }},
        {"a hidden layer", [](OnePiece& s) { s.canvas->render_hints.box = false; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        OnePiece s;
        EXPECT_FALSE(s.w.hasUnsavedChanges());
        k.change(s);
        EXPECT_TRUE(s.w.hasUnsavedChanges());
        emit file_actions(s.w)->documentSaved("again");
        EXPECT_FALSE(s.w.hasUnsavedChanges());
    }
}

TEST(ShellUnsavedChanges, ClosingAsksAndTheAnswerDecides) {
    struct Case {
        const char* name;
        bool changed;
        // No value means that no question is expected; the count of questions is checked against
        // it.
        std::optional<Choice> answer;
        bool save_succeeds;
        bool closes;
        // Counts attempts, not successes: the last case expects 1 although its save fails and the
        // window stays open.
        int saves;
    };
    const Case cases[] = {
        {"nothing changed: no question", false, std::nullopt, true, true, 0},
        {"Cancel keeps the window", true, Choice::cancel, true, false, 0},
        {"Discard closes", true, Choice::discard, true, true, 0},
        {"Save closes once saved", true, Choice::save, true, true, 1},
        {"Save that was not done keeps the window", true, Choice::save, false, false, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        OnePiece s;
        s.w.show();
        if (k.changed) s.piece->set_animal("Mouse");
        // The answer must be laid ready before close(), which asks its question before it returns.
        if (k.answer) s.w.answers = {*k.answer};
        s.w.save_succeeds = k.save_succeeds;
        EXPECT_EQ(s.w.close(), k.closes);
        EXPECT_EQ(s.w.questions, k.answer ? 1 : 0);
        EXPECT_EQ(s.w.saves, k.saves);
    }
}

TEST(ShellUnsavedChanges, QuitAndOpeningAnotherDocumentAskToo) {
    OnePiece s;
    s.w.show();
    QAction* quit = action(s.w, "&Quit");
    // Compared with the platform's standard key, because the quit shortcut is not the same on each
    // platform.
    EXPECT_EQ(quit->shortcut(), QKeySequence(QKeySequence::Quit));
    s.piece->set_animal("Mouse");
    // Cancelling keeps the change unsaved, so the next attempt has to ask again: the count goes
    // from 1 after quitting to 2 after opening.
    s.w.answers = {Choice::cancel};
    quit->trigger();
    EXPECT_TRUE(s.w.isVisible());
    EXPECT_EQ(s.w.questions, 1);
    // Cancel before the file dialog: the cochlea stays.
    const auto cochlea = s.w.cochlea();
    s.w.answers = {Choice::cancel};
    file_actions(s.w)->openDocument();
    EXPECT_EQ(s.w.questions, 2);
    EXPECT_EQ(s.w.cochlea(), cochlea);
    s.w.answers = {Choice::discard};
    quit->trigger();
    EXPECT_FALSE(s.w.isVisible());
}

TEST(ShellMessages, FailingImagesAreListedInOneMessageWithoutTheErrorKind) {
    QTemporaryDir dir;
    const QString bad = dir.filePath("bad.tif");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an image");
    // Closing flushes the text to disk, so the file is there with wrong content when it is opened,
    // unlike missing.tif, which does not exist.
    f.close();
    const QString good = dir.filePath("good.tif");
    fixtures::write_tiff(good.toStdString(), {.rows = 5, .cols = 5, .samples = 3, .bits = 8});
    ScriptedWindow w;
    // The good image stands between the two failing ones, which shows that a failure does not stop
    // the rest. One message of three lines is expected: a heading and one line for each failure.
    shell_test::open_images(w, {bad, good, dir.filePath("missing.tif")});
    ASSERT_EQ(w.failures.size(), 1);
    const QStringList lines = w.failures[0].split('\n');
    ASSERT_EQ(lines.size(), 3) << w.failures[0].toStdString();
    EXPECT_EQ(lines[0], "Open image failed: Could not open these images:");
    EXPECT_TRUE(lines[1].startsWith("bad.tif: ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("missing.tif: ")) << lines[2].toStdString();
    for (const QString& line : lines.mid(1)) {
        EXPECT_FALSE(line.contains("Error:")) << line.toStdString();
        EXPECT_TRUE(line.endsWith('.')) << line.toStdString();
    }
    EXPECT_TRUE(w.canvas()->active_piece);
    // The status line no longer says it reads them.
    EXPECT_EQ(w.statusBar()->currentMessage(), "Could not open 2 of 3 images");
}

TEST(ShellStatusBar, AMessageNeverHidesTheModeLabel) {
    OnePiece s;
    s.w.resize(1280, 800);  // the start size on a screen with room for it
    s.w.show();
    QLabel* label = nullptr;
    // The label is found by its starting text and kept by pointer, since that text changes with
    // the mode further down.
    for (QLabel* l : s.w.statusBar()->findChildren<QLabel*>())
        if (l->text() == "MOVE MODE") label = l;
    ASSERT_TRUE(label);
    // 15 characters repeated 30 times make 450, far more than the bar can draw at this width, so
    // the message and the label compete for room.
    s.w.statusBar()->showMessage(QString("A long message ").repeated(30));
    // The new mode's text is longer than MOVE MODE, so the label has to grow while the long
    // message is still showing.
    s.canvas->enableEditCellBoxMode();
    // The bar lays itself out again over a few posted events (the message is
    // shortened to the room the new mode text leaves); judge the settled bar.
    tarnel::testing::process_events_until([&] { return label->width() >= label->sizeHint().width(); });
    EXPECT_EQ(label->text(), "EDIT CELL BBOX MODE");
    EXPECT_TRUE(label->isVisible());
    EXPECT_GE(label->width(), label->sizeHint().width());
    // Expires after a millisecond, so the label is also checked once the bar has gone back to
    // having no message.
    s.w.statusBar()->showMessage("Short", 1);
    tarnel::testing::process_events_until([&] { return s.w.statusBar()->currentMessage().isEmpty(); });
    EXPECT_TRUE(label->isVisible());
}

}  // namespace
