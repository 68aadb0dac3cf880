// The shell and the import panel: "Import images…" opens it, its new,
// removed and updated pieces reach the cochlea, the chooser and the canvas,
// and files named on the command line take the panel's way to a piece.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QSignalSpy>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>

#include "gui/outline_entry.h"
#include "app/import_wiring.h"
#include "app/main_window.h"
#include "tests/app/shell_fixtures.h"
#include "gui/canvas.h"
#include "gui/intake_panel.h"
#include "gui/intake_panel_rules.h"
#include "platform/image_reader.h"
#include "state/cochlea.h"
#include "tests/support/test_application.h"
#include "tests/utils/image_fixtures.h"
#include "widgets/tapper.h"

namespace {

class ImportShell : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tarnel::testing::application<QApplication>(); }

    void SetUp() override {
        wiring = window.findChild<ImportWiring*>();
        ASSERT_TRUE(wiring);
        panel = wiring->panel();
        chooser = window.findChild<QComboBox*>();
    }

    QString tiff(const QString& name, std::uint32_t rows = 40, std::uint32_t cols = 30) {
        const QString path = dir.filePath(name);
        fixtures::write_tiff(path.toStdString(), {.rows = rows, .cols = cols, .samples = 3, .bits = 8});
        return path;
    }

    // Candidates as ADD would list them.
    void list(const QStringList& paths) {
        for (const QString& path : paths) {
            ImportCandidateDict c = panel->_get_default_candidate();
            c.filename = path.toStdString();
            c.list_item = std::make_shared<QListWidgetItem>();
            c.piece_order = static_cast<std::int64_t>(panel->candidate_pieces.size());
            panel->piece_name_list->addItem(c.list_item.get());
            panel->candidate_pieces.push_back(std::move(c));
        }
        panel->refresh_list();
        panel->new_candidate_added->setValue(true);
    }

    QStringList chooser_names() const {
        QStringList out;
        for (int i = 0; i < chooser->count(); ++i) out << chooser->itemText(i);
        return out;
    }

    QAction* import_action() {
        for (QAction* a : window.findChildren<QAction*>())
            if (a->text() == "Import images…") return a;
        return nullptr;
    }

    // Failure boxes are kept, never shown (a modal box would wait for a click).
    class ScriptedWindow : public MainWindow {
    public:
        QStringList failures;

    protected:
        void _show_failure(const QString& title, const QString& message) override {
            failures << title + ": " + message;
        }
    };

    QTemporaryDir dir;
    ScriptedWindow window;
    ImportWiring* wiring = nullptr;
    ImportImageWidget* panel = nullptr;
    QComboBox* chooser = nullptr;
};

TEST_F(ImportShell, ImportImagesOpensThePanelAndImportShowsTheApex) {
    QAction* action = import_action();
    ASSERT_TRUE(action);
    EXPECT_EQ(panel->import_button->toolTip(), "Imports all pieces and loads them into memory.");
    EXPECT_EQ(panel->state.lock(), window.cochlea());
    action->trigger();
    EXPECT_TRUE(panel->isVisible());

    list({tiff("base.tif"), tiff("middle.tif"), tiff("apex.tif", 20, 10)});
    QSignalSpy added(&window, &MainWindow::piecesAdded);
    panel->import_button->click();
    // The files are read on a Worker: the panel waits disabled, the window says what it reads.
    EXPECT_TRUE(panel->importing());
    EXPECT_FALSE(panel->isEnabled());
    EXPECT_EQ(window.statusBar()->currentMessage(), "Reading base.tif, middle.tif, apex.tif…");
    EXPECT_EQ(added.size(), 0);
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return !panel->importing(); }));
    EXPECT_TRUE(panel->isEnabled());
    EXPECT_EQ(window.statusBar()->currentMessage(), "Showing apex.tif");  // the reading message is gone
    EXPECT_FALSE(panel->isVisible());
    ASSERT_EQ(added.size(), 1);
    auto cochlea = window.cochlea();
    ASSERT_EQ(cochlea->children.size(), 3u);
    EXPECT_EQ(chooser_names(), (QStringList{"base.tif", "middle.tif", "apex.tif"}));
    auto shown = window.canvas()->active_piece;
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->filename, dir.filePath("apex.tif").toStdString());
    EXPECT_EQ(shown->id, tarnel::intake::piece_id_of_path(shown->filename));
    EXPECT_EQ(window.canvas()->pixmap->size(), QSize(10, 20));
    EXPECT_EQ(cochlea->get_selected_piece(), shown);
    EXPECT_EQ(chooser->currentText(), "apex.tif");
    EXPECT_EQ(shown->relative_order, 2);
    for (const auto& c : panel->candidate_pieces) EXPECT_TRUE(c.from_piece);
}

// Only the files still to be read count; a piece the cochlea holds is not read again.
TEST_F(ImportShell, ImportTellsEachFileItReadsInTheStatusBar) {
    shell_test::open_images(window, {tiff("held.tif")});
    ASSERT_EQ(window.cochlea()->children.size(), 1u);
    list({tiff("one.tif"), tiff("two.tif")});
    ASSERT_EQ(panel->candidate_pieces.size(), 3u);
    QSignalSpy said(window.statusBar(), &QStatusBar::messageChanged);
    panel->import_button->click();
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return window.cochlea()->children.size() == 3; }));
    QStringList reading;
    for (const auto& args : said)
        if (args.at(0).toString().contains(QRegularExpression("^Reading \\d+/\\d+: "))) reading << args.at(0).toString();
    EXPECT_EQ(reading, (QStringList{"Reading 1/2: one.tif", "Reading 2/2: two.tif"}));
    EXPECT_EQ(window.cochlea()->children.size(), 3u);
}

// The panel tells a failed IMPORT in its own box; the status line no longer
// says it reads but that the file failed, while the box shows and after, and
// the piece made before it stays.
TEST_F(ImportShell, AFailedImportSaysSoInTheStatusBar) {
    const QString bad = dir.filePath("bad.tif");
    {
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not an image");
    }
    list({tiff("good.tif"), bad, tiff("later.tif")});
    QStringList boxes, status_with_box;
    // The panel's box is modal: it is read and closed as soon as it shows.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->text();
            status_with_box << window.statusBar()->currentMessage();
            box->accept();
        }
    });
    closer.start(10);
    panel->import_button->click();
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return !boxes.isEmpty(); }));
    EXPECT_TRUE(boxes[0].contains("bad.tif")) << boxes[0].toStdString();
    EXPECT_EQ(status_with_box, QStringList{"Could not import bad.tif"});
    EXPECT_EQ(window.statusBar()->currentMessage(), "Could not import bad.tif");
    EXPECT_EQ(chooser_names(), QStringList{"good.tif"});
}

TEST_F(ImportShell, RemovedPiecesLeaveTheCochleaAndTheCanvasShowsTheFirstLeft) {
    shell_test::open_images(window, {tiff("a.tif"), tiff("b.tif")});
    auto cochlea = window.cochlea();
    auto a = window.cochlea()->get_selected_piece();
    ASSERT_TRUE(a);
    ASSERT_EQ(a->filename, dir.filePath("b.tif").toStdString());
    QSignalSpy removed(&window, &MainWindow::pieceRemoved);

    emit panel->pieceRemoved(a);  // as REMOVE announces it
    EXPECT_FALSE(cochlea->children.contains(a->id));
    ASSERT_EQ(removed.size(), 1);
    ASSERT_TRUE(window.canvas()->active_piece);
    EXPECT_EQ(window.canvas()->active_piece->filename, dir.filePath("a.tif").toStdString());
    EXPECT_EQ(chooser_names(), QStringList{"a.tif"});
    EXPECT_EQ(panel->candidate_pieces.size(), 2u);  // the panel drops its own candidate

    // Deleted elsewhere: the panel's candidate goes too, the canvas empties.
    auto last = window.canvas()->active_piece;
    window.removePiece(last);
    EXPECT_TRUE(cochlea->children.empty());
    EXPECT_FALSE(window.canvas()->active_piece);
    EXPECT_TRUE(chooser_names().isEmpty());
    ASSERT_EQ(panel->candidate_pieces.size(), 1u);
    EXPECT_EQ(panel->candidate_pieces[0].filename, dir.filePath("b.tif").toStdString());
}

TEST_F(ImportShell, UpdatesAndNewDocumentsReachThePanelAndTheViews) {
    shell_test::open_images(window, {tiff("a.tif")});
    QSignalSpy updated(&window, &MainWindow::piecesUpdated);
    panel->candidate_pieces[0].px_size = 144;
    panel->update_button->setEnabled(true);
    panel->update_button->click();
    EXPECT_EQ(updated.size(), 1);
    EXPECT_EQ(window.cochlea()->get_selected_piece()->pixel_size_xy->as_double(), 144.0);

    auto loaded = std::make_shared<Cochlea>(9, nullptr);
    auto piece = std::make_shared<Piece>(tarnel::ImageArray(4, 4, 3, tarnel::DType::uint8), "/doc/p.tif", 1, loaded);
    loaded->add_child(piece);
    emit window.cochleaReplaced(loaded);
    EXPECT_EQ(panel->state.lock(), loaded);
    ASSERT_EQ(panel->candidate_pieces.size(), 1u);
    EXPECT_EQ(panel->candidate_pieces[0].filename, "/doc/p.tif");
}

TEST_F(ImportShell, CommandLineFilesBecomePiecesTheWayThePanelMakesThem) {
    const QString a = tiff("a.tif");
    shell_test::open_images(window, {a, dir.filePath("missing.tif"), a});
    auto cochlea = window.cochlea();
    ASSERT_EQ(cochlea->children.size(), 2u);  // the same file twice: two pieces, two ids
    ASSERT_EQ(window.failures.size(), 1);  // one message for the file that could not be read
    EXPECT_TRUE(window.failures[0].contains("missing.tif")) << window.failures[0].toStdString();
    const std::int64_t id = tarnel::intake::piece_id_of_path(a.toStdString());
    EXPECT_TRUE(cochlea->children.contains(id));
    EXPECT_TRUE(cochlea->children.contains(id + 1));
    EXPECT_EQ(std::dynamic_pointer_cast<Piece>(cochlea->children.at(id))->tree_item->text(0), "a.tif");
    // The second piece's row carries its moved id.
    const auto second = std::dynamic_pointer_cast<Piece>(cochlea->children.at(id + 1));
    EXPECT_EQ(second->tree_item->get_object_index(), id + 1);
    EXPECT_EQ(second->tree_item->text(0), "a.tif");
    // The panel mirrors the cochlea again.
    ASSERT_EQ(panel->candidate_pieces.size(), 2u);
    for (const auto& c : panel->candidate_pieces) EXPECT_TRUE(c.from_piece);
}

// An image is read and its piece built on a Worker: the GUI thread goes on
// handling events (the reader waits for proof of that) under the busy cursor
// and "Reading <name>…"; the piece is adopted on the GUI thread, its id
// decided against the cochlea as it is then.
TEST_F(ImportShell, ImagesAreReadOnAWorkerWhileTheWindowHandlesEvents) {
    const QString path = tiff("slow.tif");
    QThread* const gui = QThread::currentThread();
    std::atomic<bool> gui_handled_events{false}, read_on_gui{true}, saw_gui_events{false};
    panel->_imread = [&](const std::string& file) {
        read_on_gui = QThread::currentThread() == gui;
        QDeadlineTimer deadline(tarnel::testing::kWaitLimitMs);
        while (!gui_handled_events && !deadline.hasExpired()) QThread::msleep(1);
        saw_gui_events = gui_handled_events.load();
        return tarnel::image_reader::imread(file);
    };
    window.show();
    tarnel::testing::process_events_until([&] { return window.isVisible(); });
    // A piece under the path's id joins the cochlea while the Worker reads.
    const std::int64_t id = tarnel::intake::piece_id_of_path(path.toStdString());
    auto holder = std::make_shared<Piece>(tarnel::ImageArray(4, 4, 3, tarnel::DType::uint8), "/other.tif", id,
                                          window.cochlea());
    bool busy_meanwhile = false;
    QString status_meanwhile;
    QTimer::singleShot(0, [&] {
        busy_meanwhile = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        status_meanwhile = window.statusBar()->currentMessage();
        window.cochlea()->add_child(holder);
        gui_handled_events = true;
    });
    QSignalSpy added(&window, &MainWindow::piecesAdded);

    window.openImages({path});
    EXPECT_TRUE(wiring->opening());
    EXPECT_EQ(added.size(), 0);  // not yet: the Worker is reading
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return !wiring->opening(); }));
    EXPECT_FALSE(read_on_gui);
    EXPECT_TRUE(saw_gui_events);
    EXPECT_TRUE(busy_meanwhile);
    EXPECT_EQ(status_meanwhile, "Reading slow.tif…");
    ASSERT_EQ(added.size(), 1);
    auto shown = window.canvas()->active_piece;
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->filename, path.toStdString());
    EXPECT_EQ(shown->id, id + 1);  // the id the cochlea held meanwhile is passed by
    EXPECT_EQ(shown->tree_item->get_object_index(), id + 1);
    EXPECT_EQ(shown->get_parent(), window.cochlea());
    EXPECT_EQ(window.cochlea()->children.at(id), holder);
    EXPECT_EQ(window.canvas()->pixmap->size(), QSize(30, 40));
    EXPECT_EQ(window.statusBar()->currentMessage(), "Showing slow.tif");  // the reading message is gone
    EXPECT_TRUE(window.failures.isEmpty());
    ASSERT_TRUE(tarnel::testing::process_events_until([] { return QApplication::overrideCursor() == nullptr; }));
}

TEST_F(ImportShell, ThePanelClosesWithTheMainWindow) {
    window.show();
    panel->show();
    EXPECT_FALSE(panel->testAttribute(Qt::WA_QuitOnClose));
    window.close();
    EXPECT_FALSE(panel->isVisible());
}

}  // namespace
