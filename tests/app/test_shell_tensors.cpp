// The tensor library is no part of the program's start: the window is built
// and painted without it, the shell's plugin brings it in behind the painted
// window, and the ABR store, a detector run and training wait for it without
// freezing the window. A plugin that cannot be loaded, or is not the one the
// build made, is said in words.
#include <gtest/gtest.h>
#include <link.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "app/abr_workbench.h"
#include "app/detector_actions.h"
#include "app/first_paint.h"
#include "app/import_wiring.h"
#include "app/main_window.h"
#include "app/tensor_entry.h"
#include "gui/inference_panel.h"
#include "gui/learning_panel.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "tests/app/detector_fixtures.h"
#include "tests/app/shell_fixtures.h"
#include "tests/app/tensor_load_wait.h"
#include "tests/evok/qmv_fixture.h"
#include "tests/support/test_application.h"
#include "utils/errors.h"
#include "widgets/tapper.h"

namespace {

// Whether a shared object whose file name holds `name` is loaded.
bool loaded(const std::string& name) {
    struct Search {
        const std::string* name;
        bool found = false;
    } search{&name};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name && std::string(info->dlpi_name).find(*s->name) != std::string::npos) s->found = true;
            return 0;
        },
        &search);
    return search.found;
}

bool tensor_library_loaded() { return loaded("libtorch_cpu.so") || loaded("libc10.so"); }

class ShellTensors : public ::testing::Test {
protected:
    void SetUp() override {
        tarnel::testing::application<QApplication>();
        qputenv("XDG_DATA_HOME", data_home.path().toUtf8());
    }
    QTemporaryDir data_home;
};

// The plugin's load, held on its thread until the test lets it go on.
struct HeldLoad {
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool released = false;

    static std::shared_ptr<HeldLoad> install() {
        auto held = std::make_shared<HeldLoad>();
        tarnel::shell::hold_tensor_load_with([held] {
            std::unique_lock lock(held->mutex);
            held->reached = true;
            held->changed.wait(lock, [&] { return held->released; });
        });
        return held;
    }
    bool was_reached() {
        const std::lock_guard lock(mutex);
        return reached;
    }
    void release() {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// Whether the event loop runs on meanwhile.
bool loop_runs() {
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    return tarnel::testing::process_events_until([&] { return fired; });
}

// First in this process: nothing has loaded the library before. The window
// paints without it, and it begins to load behind the window once the window
// has painted. While it loads, the ABR page shows at once saying the store
// is being opened, and Store, a detector run and training wait for it with
// the event loop running; then each goes on.
TEST_F(ShellTensors, TheLibraryLoadsBehindThePaintedWindowAndWhatNeedsItWaitsWithoutFreezing) {
    ASSERT_FALSE(tensor_library_loaded());
    const auto held = HeldLoad::install();
    shell_test::ScriptedWindow window;
    tarnel::shell::load_tensors_after_first_paint(&window);
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return held->was_reached(); }));
    EXPECT_FALSE(tensor_library_loaded());
    EXPECT_FALSE(loaded("libtarnel_tensors.so"));
    EXPECT_FALSE(tarnel::shell::tensor_entry_loaded());

    // The ABR page, from the Workbench menu, shows and paints at once.
    auto* abr = window.findChild<ABRWorkbench*>();
    auto* pages = window.findChild<QStackedWidget*>();
    ASSERT_TRUE(abr && pages);
    shell_test::action(window, "ABR")->trigger();
    window.repaint();
    EXPECT_EQ(pages->currentWidget(), abr);
    EXPECT_TRUE(abr->storeState()->isVisible());
    EXPECT_TRUE(abr->storeOpening());
    EXPECT_EQ(abr->storeState()->text(),
              "Store keeps the shown experiment: open recordings first.\nOpening the ABR store\u2026");

    // Store waits for the store.
    QTemporaryDir recordings;
    const QString file = recordings.filePath("ABR-1-a.txt");
    qmv_fixture::write(file, qmv_fixture::text(qmv_fixture::abr_recording(256, 1)));
    bool read = false;
    QObject::connect(abr, &ABRWorkbench::batchFinished, [&] { read = true; });
    abr->openRecordings({file});
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return read; }));
    ASSERT_TRUE(abr->storeButton()->isEnabled());
    abr->storeButton()->click();
    EXPECT_EQ(abr->storeState()->text(), "Storing\u2026\nOpening the ABR store\u2026");

    // A detector run waits for the detector.
    auto piece = std::make_shared<Piece>(detector_fixtures::fixture_image(), "fixture.tif", 5, window.cochlea());
    window.findChild<ImportWiring*>()->addPieces({piece});
    auto* panel = window.findChild<EvalWidget*>();
    auto* detector = window.findChild<DetectorActions*>();
    emit panel->model_select->modelFileSelected(detector_fixtures::model_path("stray.tarnelmdl"));
    panel->run_detection->click();
    EXPECT_TRUE(detector->running());

    // Training waits for its network, and says so.
    auto* training = window.findChild<TrainWidget*>();
    shell_test::action(window, "Training")->trigger();
    training->start_train->click();
    EXPECT_TRUE(training->starting());
    EXPECT_EQ(training->start_train->text(), "Preparing the network\u2026");

    EXPECT_TRUE(loop_runs());
    EXPECT_TRUE(abr->storeOpening() && abr->storing() && detector->running() && training->starting());
    EXPECT_FALSE(tensor_library_loaded());

    // The message box training ends in, answered as it comes.
    QStringList boxes;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->text();
            box->done(QMessageBox::Ok);
        }
    });
    answer.start(5);
    held->release();
    ASSERT_TRUE(tarnel::testing::process_events_until(
        [&] { return !abr->storeOpening() && !abr->storing() && !detector->running() && !training->starting(); },
        shell_test::kTensorLoadDeadlineMs));
    EXPECT_TRUE(loaded("libtarnel_tensors.so"));
    EXPECT_TRUE(tensor_library_loaded());
    EXPECT_TRUE(abr->storeNotice().isEmpty()) << abr->storeNotice().toStdString();
    EXPECT_EQ(abr->storeState()->text(), "Stored ABR-1-a.txt: 10 levels, threshold 50 dB\nThe store holds 1 experiment.");
    std::size_t cells = 0;
    for (const auto& [id, child] : piece->_candidate_children) cells += std::dynamic_pointer_cast<Cell>(child) != nullptr;
    EXPECT_EQ(cells, 4u);
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return !boxes.isEmpty(); }));
    EXPECT_EQ(boxes, QStringList{"Training runs cannot be started from the workbench yet."});
    EXPECT_TRUE(window.failures.isEmpty()) << window.failures.join("\n").toStdString();
}

TEST_F(ShellTensors, ThePluginGivesEveryEntryAndTrainingGetsItsNetwork) {
    const tarnel::shell::TensorEntry& entry = tarnel::shell::tensor_entry();
    EXPECT_TRUE(entry.detector.load_model && entry.detector.run_tiles && entry.open_store && entry.init_model);
    EXPECT_EQ(&tarnel::shell::tensor_entry(), &entry);  // loaded once

    // A store opened through the plugin is written where the workbench says.
    const auto opened = entry.open_store(data_home.filePath("store").toStdString());
    ASSERT_TRUE(opened.store);
    EXPECT_EQ(opened.store->size(), 0u);
    EXPECT_EQ(opened.store->location(), data_home.filePath("store/trace_bank.trch").toStdString());

    // The training panel of the window starts from the plugin's network and
    // stops where training is not offered yet.
    shell_test::ScriptedWindow window;
    auto* training = window.findChild<TrainWidget*>();
    ASSERT_TRUE(training);
    ASSERT_TRUE(training->_init_model);
    EXPECT_TRUE(training->_init_model());
}

// Files that are not the plugin the build made are refused in words before
// the system's loader maps them: cut short (which would otherwise end the
// program inside dlopen), altered, missing, not a library at all, or another
// library of the program's.
TEST_F(ShellTensors, APluginThatIsNotTheBuiltOneIsRefusedInWords) {
    const std::string plugin = tarnel::shell::tensor_plugin_path();
    QFile built(QString::fromStdString(plugin));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    const QByteArray bytes = built.readAll();
    const std::string size = std::to_string(bytes.size());
    QTemporaryDir dir;
    const auto copy = [&](const char* name, const QByteArray& content) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName().toStdString();
    };
    QByteArray altered = bytes;
    altered[altered.size() / 2] = static_cast<char>(altered[altered.size() / 2] ^ 0x5a);
    std::string beside = plugin.substr(0, plugin.rfind('/')) + "/libconfig_defaults.so";
    const struct {
        std::string path, says;
    } cases[] = {
        {copy("1k.so", bytes.left(1024)), "1k.so is not the plugin this program was built with: it holds 1024 bytes "
                                          "where the build's holds " + size},
        {copy("4k.so", bytes.left(4096)), "4k.so is not the plugin this program was built with: it holds 4096 bytes"},
        {copy("half.so", bytes.left(bytes.size() / 2)), "half.so is not the plugin this program was built with"},
        {copy("altered.so", altered), "altered.so is not the plugin this program was built with: its bytes differ "
                                      "from the build's"},
        {copy("text.so", "not a library"), "text.so is not the plugin this program was built with"},
        {dir.filePath("missing.so").toStdString(), "missing.so: No such file or directory"},
        {beside, beside + " is not the plugin this program was built with"},
    };
    for (const auto& c : cases) {
        try {
            tarnel::shell::load_tensor_entry(c.path);
            ADD_FAILURE() << c.path;
        } catch (const tarnel::RuntimeError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("The tensor library could not be loaded (", 0), 0u) << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
            EXPECT_NE(what.find("). The detector, the ABR store and training need it."), std::string::npos) << what;
        }
    }
}

}  // namespace
