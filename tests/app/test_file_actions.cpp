/*
 * Checks open, save, export and import through FileActions, with a queue of scripted answers in
 * place of its dialogs and a list in place of its failure boxes. A test queues paths, triggers an
 * action and compares the emitted signals, the written files and the cells. Save, export and
 * import are checked straight after the call; open finishes later, so its tests pump events until
 * a document or a failure arrives. The tests share a fixture whose cochlea 3 holds piece 8,
 * selected, with cells 0, 1 and 3.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QCursor>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <deque>

#include "app/file_actions.h"
#include "app/last_folder.h"
#include "state/cochlea.h"
#include "gui/outline_entry.h"
#include "state/piece.h"
#include "tests/support/test_application.h"

namespace {

// The dialogs answer from a script; failures are collected.
class ScriptedFileActions : public FileActions {
public:
    using FileActions::FileActions;
    // One entry is used per dialog, front first; nullopt plays the user's cancel.
    std::deque<std::optional<QString>> answers;
    // Noted before the answer is taken, so an empty list proves that no dialog was asked for.
    std::vector<Purpose> asked;
    QStringList failures;
    QStringList* log = nullptr;  // when set, hears "box" as each failure is shown

protected:
    std::optional<QString> _choose_path(Purpose purpose) override {
        asked.push_back(purpose);
        // The queue must not be empty here: a test queues one answer for each dialog it causes.
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void _show_failure(const QString& title, const QString& message) override {
        failures << title + ": " + message;
        // Tests point log at the list that also collects status lines, which makes the order of
        // message and box checkable.
        if (log) *log << "box";
    }
};

class FileMenu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Settings of this test only.
        QSettings::setDefaultFormat(QSettings::IniFormat);
        // A QSettings object made before this call keeps its old path, so this runs before the
        // actions exist.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath("settings"));
        cochlea = std::make_shared<Cochlea>(3, nullptr);
        piece = std::make_shared<Piece>(tarnel::ImageArray(4, 4, 3, tarnel::DType::uint8), "a.tif", 8, cochlea);
        cochlea->add_child(piece);
        // Makes piece 8 the active one, the target of an import.
        cochlea->set_selected_children({8});
        // The gap at 2 is deliberate: imported cells must fill it and then step over 3. Cell 3,
        // for example, gets the box {30, 0, 35, 5}.
        for (std::int64_t id : {0, 1, 3})
            piece->add_child(std::make_shared<Cell>(id, piece, 1.0, std::vector<double>{id * 10.0, 0, id * 10.0 + 5, 5},
                                                    "OHC"));
        // The first hook reads the member at each call, so it gives whatever cochlea the fixture
        // holds then. The second supplies the style map that a saved document should bring back
        // when opened.
        actions = std::make_unique<ScriptedFileActions>(
            &window, FileActions::Hooks{[this] { return cochlea; }, [] { return QVariantMap{{"ihc_stroke", 3}}; }});
        QObject::connect(actions.get(), &FileActions::documentLoaded,
                         [this](const LoadedCochlea& d) { loaded.push_back(d); });
    }

    // Returns the full path. The file is closed, and so flushed, when f goes out of scope, before
    // an action reads it. A failed open is an EXPECT because ASSERT can't be used in a function
    // that returns a value.
    QString write(const QString& name, const QByteArray& content) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    }

    // Members are built in the order they are declared, so this must stay above window.
    QApplication& app = tarnel::testing::application<QApplication>();  // before any widget
    QTemporaryDir dir;
    // Declared before actions and so destroyed after it: the object given this address never
    // outlives it.
    QWidget window;
    std::shared_ptr<Cochlea> cochlea;
    std::shared_ptr<Piece> piece;
    std::unique_ptr<ScriptedFileActions> actions;
    std::vector<LoadedCochlea> loaded;
};

TEST_F(FileMenu, TheMenuHoldsTheFourActionsAndQuit) {
    QMenuBar bar;
    actions->addTo(&bar);
    ASSERT_EQ(bar.actions().size(), 1);
    QStringList texts;
    // A separator becomes "-", so the comparison fixes where the separators stand as well as the
    // texts.
    for (QAction* a : bar.actions()[0]->menu()->actions()) texts << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(texts, (QStringList{"&Open…", "&Save…", "-", "&Export Cells as CSV…",
                                  "&Import VOC Boxes into Active Piece…", "-", "&Quit"}));
    EXPECT_EQ(actions->quit_action->shortcut(), QKeySequence(QKeySequence::Quit));
}

TEST_F(FileMenu, ADocumentNamedWithoutASuffixGetsItAndTheFolderIsKept) {
    struct Case {
        const char* chosen;
        const char* written;
    };
    // Only a name with no suffix gains one; a different suffix such as .json is kept.
    const Case cases[] = {{"plain", "plain.tarnel"}, {"named.tarnel", "named.tarnel"}, {"other.json", "other.json"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.chosen);
        // A new folder for each case: the count of one file then shows that nothing was also
        // written under the bare name, and last_folder() must change each time to pass.
        QTemporaryDir folder;
        actions->answers = {folder.filePath(k.chosen)};
        QStringList saved;
        const auto connection = QObject::connect(actions.get(), &FileActions::documentSaved,
                                                 [&](const QString& path) { saved << path; });
        EXPECT_TRUE(actions->saveDocument());
        // The lambda holds a reference to this round's list, which dies at the end of the round;
        // left connected, the next save would write into a dead object.
        QObject::disconnect(connection);
        EXPECT_EQ(saved, QStringList{folder.filePath(k.written)});
        EXPECT_TRUE(QFile::exists(folder.filePath(k.written)));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
        EXPECT_EQ(tarnel::shell::last_folder(), QDir(folder.path()).absolutePath());
    }
    actions->answers = {std::nullopt};  // cancelled: not written
    EXPECT_FALSE(actions->saveDocument());
}

TEST_F(FileMenu, SaveThenOpenHandsTheDocumentToTheShell) {
    const QString path = dir.filePath("c.tarnel");
    // One answer for the save dialog, one for the open dialog, both naming the same file.
    actions->answers = {path, path};
    actions->save_action->trigger();
    actions->open_action->trigger();
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return !loaded.empty(); }));
    EXPECT_TRUE(actions->failures.isEmpty()) << actions->failures.join("\n").toStdString();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].cochlea->id, 3);
    EXPECT_EQ(loaded[0].cochlea->children.at(8)->children.size(), 3u);
    // The map went in through the fixture's second hook and has passed through the file.
    EXPECT_EQ(loaded[0].style_hint, (QVariantMap{{"ihc_stroke", 3}}));
    EXPECT_FALSE(loaded[0].render_hint.has_value());
}

TEST_F(FileMenu, FailuresAreShownAndCancelDoesNothing) {
    // In order: a cancel, a file with an integer where a list belongs, and a path where nothing
    // exists.
    actions->answers = {std::nullopt, write("bad.tarnel", "{\"pieces\": 1, \"id\": 2}"), dir.filePath("absent")};
    actions->open_action->trigger();
    actions->open_action->trigger();
    // The cancelled open adds no failure, so the count is 1 after the second trigger. Waiting
    // before the third keeps the order of the messages fixed.
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return actions->failures.size() >= 1; }));
    actions->open_action->trigger();
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return actions->failures.size() >= 2; }));
    EXPECT_TRUE(loaded.empty());
    // The message alone, as a sentence: the kind of error stays in the diagnostic line.
    EXPECT_EQ(actions->failures, (QStringList{"Open failed: Pieces must be a list of pieces, not an integer.",
                                              "Open failed: Nothing exists at " + dir.filePath("absent") + "."}));
}

// A document that does not open (its reading failed, or found nothing) leaves
// the status line saying so, told before the failure's box, never still
// "Reading <name>…".
TEST_F(FileMenu, ADocumentThatFailsToOpenSaysSoInTheStatusLine) {
    actions->answers = {write("bad.tarnel", "{\"pieces\": 1, \"id\": 2}"), dir.filePath("absent")};
    QStringList said;  // status lines and boxes, in order
    QObject::connect(actions.get(), &FileActions::reported, [&](const QString& m) { said << m; });
    // The signal handler and the failure box now append to one list, which records which came
    // first.
    actions->log = &said;
    for (int opened = 1; opened <= 2; ++opened) {
        actions->open_action->trigger();
        // Each open must fail before the next starts, or the lines of the two files could mix.
        ASSERT_TRUE(tarnel::testing::process_events_until([&] { return actions->failures.size() == opened; }));
    }
    EXPECT_TRUE(loaded.empty());
    EXPECT_EQ(said, (QStringList{"Reading bad.tarnel…", "Could not open bad.tarnel", "box", "Reading absent…",
                                 "Could not open absent", "box"}));
}

// The document is read on a Worker: the GUI thread goes on handling events
// (the reader waits for proof of that) and shows the busy cursor and the
// reading message, and the document is handed over on the GUI thread.
TEST_F(FileMenu, OpenReadsOnAWorkerWhileTheWindowHandlesEvents) {
    QThread* const gui = QThread::currentThread();
    // Shared by two threads, hence atomic. The starting values are the failing ones, so a reader
    // that never ran could not pass.
    std::atomic<bool> gui_handled_events{false}, read_on_gui{true}, saw_gui_events{false};
    // The load hook stands in for reading the file, so c.tarnel need not exist.
    ScriptedFileActions background(&window, FileActions::Hooks{.cochlea = [this] { return cochlea; },
                                                              .load = [&](const QString&) {
                                                                  read_on_gui = QThread::currentThread() == gui;
                                                                  // Without a limit, a read on the GUI thread would
                                                                  // wait forever for an event that thread can't
                                                                  // handle; with it the test fails instead of hanging.
                                                                  QDeadlineTimer deadline(tarnel::testing::kWaitLimitMs);
                                                                  while (!gui_handled_events && !deadline.hasExpired())
                                                                      QThread::msleep(1);
                                                                  saw_gui_events = gui_handled_events.load();
                                                                  // Id 9 differs from the fixture's 3, which shows
                                                                  // that the delivered document is the loader's.
                                                                  return std::optional(LoadedCochlea{
                                                                      std::make_shared<Cochlea>(9, nullptr),
                                                                      std::nullopt, std::nullopt});
                                                              }});
    background.answers = {dir.filePath("c.tarnel")};
    std::vector<std::int64_t> ids;
    bool delivered_on_gui = false;
    // Connected without a receiver object, the lambda runs in the thread that emits, so it sees
    // where the signal was sent from.
    QObject::connect(&background, &FileActions::documentLoaded, [&](const LoadedCochlea& d) {
        ids.push_back(d.cochlea->id);
        delivered_on_gui = QThread::currentThread() == gui;
    });
    QStringList messages;
    QObject::connect(&background, &FileActions::reported, [&](const QString& m) { messages << m; });
    bool busy_meanwhile = false;
    // Queued before the open but run only once events are handled, so it looks at the cursor while
    // the reader is still held, then lets the reader go.
    QTimer::singleShot(0, [&] {
        busy_meanwhile = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        gui_handled_events = true;
    });

    background.open_action->trigger();
    // Not a race: the reader waits for the flag that the timer sets, and no events have been
    // handled since the trigger.
    EXPECT_TRUE(ids.empty());  // not yet: the Worker is reading
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return !ids.empty(); }));
    EXPECT_FALSE(read_on_gui);
    EXPECT_TRUE(saw_gui_events);
    EXPECT_TRUE(busy_meanwhile);
    EXPECT_TRUE(delivered_on_gui);
    EXPECT_EQ(ids, std::vector<std::int64_t>{9});
    EXPECT_EQ(messages, (QStringList{"Reading c.tarnel…", "Opened " + dir.filePath("c.tarnel")}));
    EXPECT_TRUE(background.failures.isEmpty());
    // The cursor belongs to the whole application and may be restored after the document is
    // delivered, so it gets its own wait.
    ASSERT_TRUE(tarnel::testing::process_events_until([] { return QApplication::overrideCursor() == nullptr; }));
}

TEST_F(FileMenu, ExportWritesTheCellTable) {
    const QString path = dir.filePath("cells.csv");
    actions->answers = {path};
    actions->export_action->trigger();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Six newlines also means that the last row ends with one.
    EXPECT_EQ(f.readAll().count('\n'), 6);  // three header lines, three cells
}

// Imported boxes take ids the piece does not use, so no cell is overwritten;
// the message counts the cells and the boxes left out.
TEST_F(FileMenu, VocBoxesJoinTheActivePieceUnderUnusedIds) {
    // The piece's image is 4 × 4 pixels.
    const QByteArray box = "<bndbox><xmin>3</xmin><ymin>3</ymin><xmax>1</xmax><ymax>1</ymax></bndbox>";
    const QByteArray other = "<bndbox><xmin>0</xmin><ymin>0</ymin><xmax>1</xmax><ymax>2</ymax></bndbox>";
    // Starts inside the image and runs past its edge, yet counts as a cell.
    const QByteArray third = "<bndbox><xmin>2</xmin><ymin>2</ymin><xmax>9</xmax><ymax>9</ymax></bndbox>";
    // Starts at x = 4 while the last column is 3, so it lies wholly off the image: the one box
    // skipped.
    const QByteArray outside = "<bndbox><xmin>4</xmin><ymin>0</ymin><xmax>9</xmax><ymax>2</ymax></bndbox>";
    const QString file = write("boxes.xml", "<annotation><object><name>IHC</name>" + box +
                                                "</object><object><name>OHC</name>" + other +
                                                "</object><object><name>OHC</name>" + outside +
                                                "</object><object><name>IHC</name>" + third +
                                                "</object></annotation>");
    actions->answers = {file};
    // Stays -1 if the signal never comes and turns -2 if it names another piece, so 3 confirms
    // both.
    int imported = -1;
    QObject::connect(actions.get(), &FileActions::cellsImported,
                     [&](const std::shared_ptr<Piece>& p, int n) { imported = p == piece ? n : -2; });
    QStringList reports;
    QObject::connect(actions.get(), &FileActions::reported, [&](const QString& r) { reports << r; });
    // A copy taken before the import; its pointers are compared later, so a cell replaced by an
    // equal one would still be noticed.
    const auto before = piece->children;
    actions->import_action->trigger();
    EXPECT_TRUE(actions->failures.isEmpty()) << actions->failures.join("\n").toStdString();
    EXPECT_EQ(imported, 3);
    EXPECT_EQ(reports, QStringList{"Imported 3 cells from " + file + ", skipped 1 box"});
    // New keys follow the old ones in the order of the file: 2 fills the gap, 3 is taken, then 4
    // and 5. The skipped box, third in the file, uses up no id.
    EXPECT_EQ(piece->_candidate_children.keys(), (std::vector<std::int64_t>{0, 1, 3, 2, 4, 5}));
    for (const auto& [id, c] : before) EXPECT_EQ(piece->children.at(id), c);  // the old cells are untouched
    const auto& first = dynamic_cast<const Cell&>(*piece->children.at(2));
    EXPECT_EQ(first.type, "IHC");
    EXPECT_EQ(first.bbox, (std::vector<double>{1, 1, 3, 3}));  // in rising order
    // The cell's outline row carries the id it was given on import.
    EXPECT_EQ(first.tree_item->get_object_index(), 2);
}

TEST_F(FileMenu, ImportNeedsAnActivePiece) {
    cochlea->set_selected_children(std::vector<std::int64_t>{});
    actions->import_action->trigger();
    // The missing piece is reported before a file is asked for; no answer is queued here.
    EXPECT_TRUE(actions->asked.empty());
    EXPECT_EQ(actions->failures, QStringList{"Import failed: Select a piece to import the boxes into."});
}

}  // namespace
