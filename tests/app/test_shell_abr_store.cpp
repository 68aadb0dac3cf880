// What a new user meets in the ABR workbench of the window at its start
// size: the store's label saying what the store holds (a damaged store told
// once), and Store saying what it still needs before it is pressed.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>

#include "app/abr_workbench.h"
#include "app/file_actions.h"
#include "app/import_wiring.h"
#include "app/main_window.h"
#include "gui/trace_scope.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "tests/app/shell_fixtures.h"
#include "tests/app/tensor_load_wait.h"
#include "tests/evok/qmv_fixture.h"
#include "tests/evok/store_bytes.h"
#include "tests/support/test_application.h"

namespace {

struct App : ::testing::Environment {
    void SetUp() override { tarnel::testing::application<QApplication>(); }
};
const auto* const app_env = ::testing::AddGlobalTestEnvironment(new App);

// An ABR store directory of its own for the windows of one test.
struct StoreHome {
    QTemporaryDir home;
    QByteArray old_home = qgetenv("XDG_DATA_HOME");
    QString folder;

    // A long folder name: a notice naming it would need a wide column.
    StoreHome() {
        const QString data = home.filePath("a-data-folder-with-a-rather-long-name-that-no-column-could-show-"
                                           "on-one-line-without-growing-wide");
        qputenv("XDG_DATA_HOME", data.toUtf8());
        folder = QString::fromStdString(ABRWorkbench::default_store_directory());
        QDir().mkpath(folder);
    }
    ~StoreHome() {
        if (old_home.isNull()) qunsetenv("XDG_DATA_HOME");
        else qputenv("XDG_DATA_HOME", old_home);
    }
    // Every Store fails until the lock file's place is free again.
    void block_stores() const { ASSERT_TRUE(QDir().mkdir(folder + "/trace_bank.trch.lock")); }
    void put_damaged() const {
        const std::string bytes = store_bytes::damaged_stores().front().bytes;
        QFile f(folder + "/trace_bank.trch");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
};

// The ABR page shown in a window of the start size.
struct AbrPage {
    shell_test::ScriptedWindow w;
    ABRWorkbench* bench = w.findChild<ABRWorkbench*>();

    AbrPage() {
        w.resize(1280, 800);
        w.show();
        w.findChild<QStackedWidget*>()->setCurrentWidget(bench);
        settle();
        tarnel::testing::process_events_until([] { return false; }, 50);
    }
    // The store open and no Store under way.
    bool settle() {
        return tarnel::testing::process_events_until([&] { return !bench->storeOpening() && !bench->storing(); },
                                                     shell_test::kTensorLoadDeadlineMs);
    }
    int viewer_width() const { return bench->viewer()->width(); }
    bool open(const QStringList& paths) {
        bool finished = false;
        const auto c = QObject::connect(bench, &ABRWorkbench::batchFinished, [&] { finished = true; });
        bench->openRecordings(paths);
        const bool done = tarnel::testing::process_events_until([&] { return finished; });
        QObject::disconnect(c);
        tarnel::testing::process_events_until([] { return false; }, 50);
        return done;
    }
    // A recording of its own, opened and shown.
    bool open_recording() {
        const QString file = recordings.filePath("ABR-1-a.txt");
        qmv_fixture::write(file, qmv_fixture::text(qmv_fixture::abr_recording(256, 1)));
        return open({file});
    }
    void quit() { shell_test::action(w, "&Quit")->trigger(); }

    QTemporaryDir recordings;
};

// After a start with a damaged store, the start-up box tells it once; the
// label under Store says what the store holds now, and after a Store that
// wrote a new store what it stored, and the side column keeps its width.
TEST(ShellAbrStore, TheDamagedStoreIsToldOnceAndTheLabelSaysWhatTheStoreHolds) {
    StoreHome home;
    int clean_width = 0;
    {
        AbrPage clean;
        clean_width = clean.viewer_width();
        EXPECT_TRUE(clean.w.failures.isEmpty());
    }
    home.put_damaged();
    AbrPage page;
    ASSERT_EQ(page.w.failures.size(), 1);
    EXPECT_TRUE(page.w.failures[0].contains(home.folder)) << page.w.failures[0].toStdString();
    QLabel* state = page.bench->storeState();
    EXPECT_EQ(state->text(),
              "Store keeps the shown experiment: open recordings first.\nThe store holds no experiments yet.");
    EXPECT_EQ(page.viewer_width(), clean_width);
    EXPECT_LE(state->mapTo(page.bench, QPoint(state->width() - 1, 0)).x(), page.bench->viewer()->x());

    QTemporaryDir recordings;
    const QString file = recordings.filePath("ABR-1-a.txt");
    qmv_fixture::write(file, qmv_fixture::text(qmv_fixture::abr_recording(256, 1)));
    ASSERT_TRUE(page.open({file}));
    ASSERT_TRUE(page.bench->storeButton()->isEnabled());  // the estimate is the threshold
    page.bench->storeButton()->click();
    EXPECT_EQ(state->text(), "Storing\u2026\nThe store holds no experiments yet.");
    ASSERT_TRUE(page.settle());
    EXPECT_EQ(state->text(), "Stored ABR-1-a.txt: 10 levels, threshold 50 dB\nThe store holds 1 experiment.")
        << state->text().toStdString();
    EXPECT_EQ(page.w.failures.size(), 1);  // told once
    EXPECT_EQ(page.viewer_width(), clean_width);
}

// A store that cannot be read at all (here a folder in its place, which no
// user can read as a file) is told once and left where it is; Store stays
// off, the label saying so, with recordings open.
TEST(ShellAbrStore, AStoreThatCannotBeReadIsToldAndLeftWithStoreOff) {
    StoreHome home;
    ASSERT_TRUE(QDir(home.folder).mkdir("trace_bank.trch"));
    AbrPage page;
    ASSERT_EQ(page.w.failures.size(), 1);
    EXPECT_TRUE(page.w.failures[0].contains("so Store is turned off and the store file is left as it is"))
        << page.w.failures[0].toStdString();
    EXPECT_TRUE(page.w.failures[0].contains("it is a directory, not a regular file")) << page.w.failures[0].toStdString();
    QTemporaryDir recordings;
    const QString file = recordings.filePath("ABR-1-a.txt");
    qmv_fixture::write(file, qmv_fixture::text(qmv_fixture::abr_recording(256, 1)));
    ASSERT_TRUE(page.open({file}));
    EXPECT_FALSE(page.bench->storeButton()->isEnabled());
    EXPECT_EQ(page.bench->storeState()->text(),
              "Store is off: the store file could not be read or set aside, so it is left as it was.");
    EXPECT_TRUE(QFileInfo(home.folder + "/trace_bank.trch").isDir());
    EXPECT_TRUE(QDir(home.folder).entryList({"trace_bank.trch.damaged-*"}, QDir::AllEntries).isEmpty());
    EXPECT_EQ(page.w.failures.size(), 1);
}

// Closing the window while a Store is under way: the window says so and
// stays until the experiment is written, then closes; the store holds it.
TEST(ShellAbrStore, ClosingWaitsForAStoreUnderWay) {
    StoreHome home;
    {
        AbrPage page;
        QTemporaryDir recordings;
        const QString file = recordings.filePath("ABR-1-a.txt");
        qmv_fixture::write(file, qmv_fixture::text(qmv_fixture::abr_recording(256, 1)));
        ASSERT_TRUE(page.open({file}));
        page.bench->storeButton()->click();
        ASSERT_TRUE(page.bench->storing());
        EXPECT_FALSE(page.w.close());
        EXPECT_FALSE(page.w.close());  // asked again: still waits, once
        EXPECT_TRUE(page.w.isVisible());
        EXPECT_EQ(page.w.statusBar()->currentMessage(), "The window closes once the ABR store has been written\u2026");
        ASSERT_TRUE(tarnel::testing::process_events_until([&] { return !page.w.isVisible(); }));
        EXPECT_FALSE(page.bench->storing());
        EXPECT_TRUE(page.w.failures.isEmpty());
    }
    AbrPage again;
    EXPECT_EQ(again.bench->storeState()->text(),
              "Store keeps the shown experiment: open recordings first.\nThe store holds 1 experiment.");
}

// Quit while a Store runs: the window waits for it and stays usable. When
// the Store ends it closes, unless the document changed since its close was
// settled (a cell drawn meanwhile): then "Save changes?" comes again.
TEST(ShellAbrStore, QuitDuringAStoreAsksAgainAboutEditsMadeMeanwhile) {
    using Choice = shell_test::ScriptedWindow::SaveChoice;
    struct Case {
        const char* name;
        bool edited_before;  // answered Discard at Quit
        bool cell_meanwhile;
        int questions;
        bool closes;
    };
    const Case cases[] = {
        {"discarded, nothing meanwhile: closes, asked once", true, false, 1, true},
        {"saved, a cell meanwhile: asked, Cancel keeps it", false, true, 1, false},
        {"discarded, a cell meanwhile: asked again, Cancel keeps it", true, true, 2, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        StoreHome home;
        AbrPage page;
        auto piece = std::make_shared<Piece>(tarnel::ImageArray(4, 5, 3, tarnel::DType::uint8), "/scans/a.tif", 8,
                                             page.w.cochlea());
        page.w.findChild<ImportWiring*>()->addPieces({piece});
        emit page.w.findChild<FileActions*>()->documentSaved("saved.tarnel");
        ASSERT_TRUE(page.open_recording());
        page.bench->storeButton()->click();
        ASSERT_TRUE(page.bench->storing());
        if (k.edited_before) {
            piece->set_animal("Mouse");
            page.w.answers = {Choice::discard};
        }
        page.quit();
        EXPECT_TRUE(page.w.isVisible());
        if (k.cell_meanwhile) {
            piece->add_child(std::make_shared<Cell>(1, piece, 0.9, std::vector<double>{1, 1, 2, 2}, "OHC"));
            page.w.answers = {Choice::cancel};
        }
        ASSERT_TRUE(page.settle());
        EXPECT_EQ(page.w.questions, k.questions);
        EXPECT_EQ(page.w.isVisible(), !k.closes);
        EXPECT_TRUE(page.w.answers.empty());
        if (k.closes) continue;
        // The close was given up: another Quit asks as any would.
        page.w.answers = {Choice::discard};
        page.quit();
        EXPECT_EQ(page.w.questions, k.questions + 1);
        EXPECT_FALSE(page.w.isVisible());
    }
}

// Quit while a Store runs that fails: the window stays open and says so,
// beside the Store's own message, and the user chooses: Quit closes it.
TEST(ShellAbrStore, QuitDuringAStoreThatFailsKeepsTheWindowOpen) {
    StoreHome home;
    AbrPage page;
    ASSERT_TRUE(page.open_recording());
    home.block_stores();
    page.bench->storeButton()->click();
    page.quit();
    EXPECT_TRUE(page.w.isVisible());
    ASSERT_TRUE(page.settle());
    EXPECT_TRUE(page.w.isVisible());
    EXPECT_EQ(page.w.statusBar()->currentMessage(),
              "The window stays open: the experiment was not stored. Press Store to try again, or Quit to close "
              "without it.");
    ASSERT_EQ(page.w.failures.size(), 1);
    EXPECT_TRUE(page.w.failures[0].startsWith("Store: Not stored ABR-1-a.txt: ")) << page.w.failures[0].toStdString();
    page.quit();
    EXPECT_FALSE(page.w.isVisible());
}

const QString kStaysOpen =
    "The window stays open: the experiment was not stored. Press Store to try again, or Quit to close without it.";

// A change to the document, so that Quit asks "Save changes?".
void edit_document(shell_test::ScriptedWindow& w) {
    const auto id = static_cast<std::int64_t>(w.cochlea()->children.size()) + 8;
    auto piece = std::make_shared<Piece>(tarnel::ImageArray(4, 5, 3, tarnel::DType::uint8),
                                         "/scans/" + std::to_string(id) + ".tif", id, w.cochlea());
    w.findChild<ImportWiring*>()->addPieces({piece});
    ASSERT_TRUE(w.hasUnsavedChanges());
}

// The Store fails while "Save changes?" of the Quit is still open: whatever
// the answer, the window stays open and says so; the next Quit closes it.
TEST(ShellAbrStore, AStoreThatFailsWhileTheQuitAsksKeepsTheWindowOpen) {
    using Choice = shell_test::ScriptedWindow::SaveChoice;
    for (const Choice answer : {Choice::discard, Choice::save}) {
        SCOPED_TRACE(answer == Choice::discard ? "Discard" : "Save");
        StoreHome home;
        AbrPage page;
        ASSERT_TRUE(page.open_recording());
        edit_document(page.w);
        home.block_stores();
        page.bench->storeButton()->click();
        ASSERT_TRUE(page.bench->storing());
        page.w.while_asked = [&] {
            EXPECT_TRUE(tarnel::testing::process_events_until([&] { return !page.bench->storing(); }));
        };
        page.w.answers = {answer};
        page.quit();
        EXPECT_EQ(page.w.questions, 1);
        EXPECT_TRUE(page.w.isVisible());
        EXPECT_EQ(page.w.statusBar()->currentMessage(), kStaysOpen);
        ASSERT_EQ(page.w.failures.size(), 1);
        EXPECT_TRUE(page.w.failures[0].startsWith("Store: Not stored ABR-1-a.txt: ")) << page.w.failures[0].toStdString();
        tarnel::testing::process_events_until([] { return false; }, 50);
        EXPECT_TRUE(page.w.isVisible());
        // The user chose: Quit closes it, asking as any Quit does.
        page.w.while_asked = nullptr;
        page.w.answers = {Choice::discard};
        page.quit();
        EXPECT_FALSE(page.w.isVisible());
    }
}

// A second Quit while the Store runs waits as the first did, asking
// nothing. A Store that then fails keeps the window open, saying so; one
// written closes it, asking first about an edit made since the first Quit.
TEST(ShellAbrStore, ASecondQuitDuringAStoreWaitsForItsEnd) {
    using Choice = shell_test::ScriptedWindow::SaveChoice;
    const struct {
        const char* name;
        bool store_fails;
        bool edited_between;
        int questions;  // by the Store's end
        bool closes;
    } cases[] = {
        {"the Store fails", true, false, 1, false},
        {"the Store is written, an edit between", false, true, 2, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        StoreHome home;
        AbrPage page;
        ASSERT_TRUE(page.open_recording());
        if (k.store_fails) home.block_stores();
        edit_document(page.w);
        page.bench->storeButton()->click();
        page.w.answers = {Choice::discard};
        page.quit();
        ASSERT_TRUE(page.bench->storing());
        if (k.edited_between) edit_document(page.w);
        page.w.answers = {Choice::discard};
        page.quit();
        EXPECT_EQ(page.w.questions, 1);
        EXPECT_TRUE(page.w.isVisible());
        EXPECT_EQ(page.w.statusBar()->currentMessage(), "The window closes once the ABR store has been written\u2026");
        ASSERT_TRUE(page.settle());
        tarnel::testing::process_events_until([] { return false; }, 50);
        EXPECT_EQ(page.w.questions, k.questions);
        EXPECT_EQ(page.w.isVisible(), !k.closes);
        EXPECT_EQ(page.w.failures.size(), k.store_fails ? 1 : 0);
        if (k.store_fails) {
            EXPECT_EQ(page.w.statusBar()->currentMessage(), kStaysOpen);
        }
    }
}

// Two Stores at the Quit: the first fails while the second waits behind it,
// and the second is written; the window stays open, saying so (the first
// experiment was not stored), whether both ended while "Save changes?" was
// open or while the settled close waited.
TEST(ShellAbrStore, AFailureWhileASecondStoreWaitsKeepsTheWindowOpen) {
    using Choice = shell_test::ScriptedWindow::SaveChoice;
    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "both ended while asked" : "both ended while the close waited");
        StoreHome home;
        AbrPage page;
        // A sample float32 cannot hold: the store refuses that experiment alone.
        qmv_fixture::Recording beyond = qmv_fixture::abr_recording(256, 2);
        beyond.columns[0][10] = 1e39;
        const QString refused = page.recordings.filePath("ABR-2-b.txt");
        qmv_fixture::write(refused, qmv_fixture::text(beyond));
        const QString good = page.recordings.filePath("ABR-1-a.txt");
        qmv_fixture::write(good, qmv_fixture::text(qmv_fixture::abr_recording(256, 1)));
        ASSERT_TRUE(page.open({refused, good}));
        QListWidget* list = page.bench->experimentList();
        ASSERT_EQ(list->count(), 2);
        const auto row_of = [&](const QString& name) {
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->text().contains(name)) return i;
            ADD_FAILURE() << "no row of " << name.toStdString();
            return 0;
        };
        list->setCurrentRow(row_of("ABR-2-b.txt"));
        page.bench->chooseThreshold(1);
        page.bench->storeCurrent();
        list->setCurrentRow(row_of("ABR-1-a.txt"));
        page.bench->storeCurrent();
        if (asked) {
            edit_document(page.w);
            page.w.answers = {Choice::discard};
            page.w.while_asked = [&] {
                EXPECT_TRUE(tarnel::testing::process_events_until([&] { return !page.bench->storing(); }));
            };
        }
        page.quit();
        ASSERT_TRUE(page.settle());
        tarnel::testing::process_events_until([] { return false; }, 50);
        EXPECT_TRUE(page.w.isVisible());
        EXPECT_EQ(page.w.statusBar()->currentMessage(), kStaysOpen);
        ASSERT_EQ(page.w.failures.size(), 1);
        EXPECT_TRUE(page.w.failures[0].contains("float32")) << page.w.failures[0].toStdString();
        EXPECT_TRUE(page.bench->storeState()->text().endsWith("The store holds 1 experiment."))
            << page.bench->storeState()->text().toStdString();
    }
}

// Store stays where it is whatever the label under it says (one line while
// storing, many after a failure), so a second quick click still lands on it.
TEST(ShellAbrStore, StoreKeepsItsPlaceAsTheLabelUnderItGrows) {
    StoreHome home;
    AbrPage page;
    ASSERT_TRUE(page.open_recording());
    QPushButton* store = page.bench->storeButton();
    QLabel* state = page.bench->storeState();
    // Only the layout's own requests: the Store's end waits for the event loop.
    const auto place = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return QRect(store->mapTo(&page.w, QPoint(0, 0)), store->size());
    };
    const QRect idle = place();
    home.block_stores();
    store->click();
    ASSERT_TRUE(state->text().startsWith("Storing…")) << state->text().toStdString();
    EXPECT_EQ(place(), idle);
    ASSERT_TRUE(page.settle());
    ASSERT_TRUE(state->text().startsWith("Not stored ABR-1-a.txt: ")) << state->text().toStdString();
    EXPECT_GT(state->heightForWidth(state->width()), 6 * state->fontMetrics().lineSpacing());
    EXPECT_EQ(place(), idle);
}

// A recording whose estimate finds no level: its row says why, the chooser's
// "Estimate: none" carries the reason, and Store says before it is pressed
// that it needs a threshold; a chosen level lets it store.
TEST(ShellAbrStore, NoEstimateSaysWhyAndStoreSaysWhatItNeeds) {
    StoreHome home;
    AbrPage page;
    // Smoothed noise alone: no level responds.
    qmv_fixture::Recording quiet;
    for (int i = 0; i < 10; ++i) {
        quiet.levels.push_back(45 - 5 * i);
        quiet.columns.push_back(qmv_fixture::abr_waves(45 - 5 * i, 256, 3));
    }
    QTemporaryDir recordings;
    const QString file = recordings.filePath("quiet.txt");
    qmv_fixture::write(file, qmv_fixture::text(quiet));
    ASSERT_TRUE(page.open({file}));
    ASSERT_EQ(page.bench->experimentList()->count(), 1);
    const QString row = page.bench->experimentList()->item(0)->text();
    EXPECT_TRUE(row.contains("no threshold estimated: no level shows a response")) << row.toStdString();

    QComboBox* chooser = page.bench->thresholdChooser();
    EXPECT_EQ(chooser->itemText(0), "Estimate: none");
    EXPECT_TRUE(chooser->itemData(0, Qt::ToolTipRole).toString().startsWith("no level shows a response"));
    QPushButton* store = page.bench->storeButton();
    EXPECT_FALSE(store->isEnabled());
    const QString needs = "Store needs a threshold: choose a level, All above or No response under Threshold.";
    EXPECT_TRUE(store->toolTip().endsWith(needs)) << store->toolTip().toStdString();
    EXPECT_TRUE(page.bench->storeState()->text().startsWith("No threshold was estimated: no level shows a response"))
        << page.bench->storeState()->text().toStdString();

    chooser->setCurrentIndex(3);
    emit chooser->activated(3);
    EXPECT_TRUE(store->isEnabled());
    EXPECT_TRUE(store->toolTip().isEmpty());
    EXPECT_EQ(page.bench->storeState()->text(), "The store holds no experiments yet.");
}

}  // namespace
