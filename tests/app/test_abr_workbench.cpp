#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <condition_variable>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>

#include "app/abr_workbench.h"
#include "app/abr_workbench_text.h"
#include "tests/app/tensor_load_wait.h"
#include "evok/vault_process.h"
#include "evok/trace_bank.h"
#include "gui/trace_scope.h"
#include "tests/evok/hdf5_fixture.h"
#include "app/tensor_plugin/experiment_store.h"
#include "tests/evok/qmv_fixture.h"
#include "tests/evok/store_bytes.h"
#include "tests/support/test_application.h"
#include "utils/errors.h"
#include "widgets/plain_text.h"

namespace {

// Its store is opened by the store library itself, not through the plugin.
class ScriptedWorkbench : public ABRWorkbench {
public:
    ScriptedWorkbench(QStatusBar* status, const std::string& store_directory)
        : ABRWorkbench(status, store_directory, nullptr, tarnel::shell::open_experiment_store) {}
    using ABRWorkbench::_reader_limits;
    using ABRWorkbench::_reader_program;
    QStringList paths;
    std::vector<std::pair<QString, QString>> messages;

protected:
    QStringList _choose_recordings() override { return paths; }
    void _show_message(const QString& title, const QString& text) override { messages.emplace_back(title, text); }
};

struct Bench {
    QApplication& app = tarnel::testing::application<QApplication>();
    QTemporaryDir dir;
    QStatusBar status;

    std::string put_qmv(const char* name, unsigned seed) {
        qmv_fixture::Recording r = qmv_fixture::abr_recording(256, seed);
        qmv_fixture::write(dir.filePath(name), qmv_fixture::text(r));
        return dir.filePath(name).toStdString();
    }
    // Three frequencies of two levels each, with waves at 25 kHz.
    QString put_hdf5(const char* name) {
        hdf5_fixture::Recording h;
        h.levels = {80, 60, 80, 60, 80, 60};
        h.frequencies = {16000, 16000, 4000, 4000, 8000, 8000};
        h.samples = 256;
        h.fs = 25000;
        for (double level : h.levels)
            for (double x : qmv_fixture::abr_waves(static_cast<int>(level), 256)) h.values.push_back(static_cast<float>(x * 1e-6));
        hdf5_fixture::write(dir.filePath(name).toStdString(), h);
        return dir.filePath(name);
    }
    // Runs one batch through the workbench's own open path.
    static bool run(ABRWorkbench& w, const QStringList& paths) {
        bool finished = false;
        const auto c = QObject::connect(&w, &ABRWorkbench::batchFinished, [&] { finished = true; });
        w.openRecordings(paths);
        const bool done = tarnel::testing::process_events_until([&] { return finished; });
        QObject::disconnect(c);
        return done;
    }
};

// Runs the event loop until the store is open (if it is being opened) and
// no Store is under way.
bool settle(const ABRWorkbench& w) {
    return tarnel::testing::process_events_until([&] { return !w.storeOpening() && !w.storing(); },
                                                 shell_test::kTensorLoadDeadlineMs);
}

// Stores the shown experiment and waits until it is written.
bool store(ABRWorkbench& w) {
    w.storeCurrent();
    return settle(w);
}

// Whether the event loop runs on meanwhile.
bool loop_runs() {
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    return tarnel::testing::process_events_until([&] { return fired; });
}

QStringList texts(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// A program built beside the HDF5 reader.
QString beside_reader(const char* name) {
    const std::string reader = vault_process::reader_path();
    return QString::fromStdString(reader.substr(0, reader.rfind('/') + 1) + name);
}

TEST(AbrWorkbench, BatchListsExperimentsAndFailuresAndStores) {
    Bench b;
    ScriptedWorkbench w(&b.status, b.dir.filePath("store").toStdString());
    b.put_qmv("ABR-1-a.txt", 1);
    b.put_qmv("ABR-2-a.txt", 2);
    qmv_fixture::write(b.dir.filePath("broken.txt"), "not a recording\n");
    hdf5_fixture::Recording h;
    h.levels = {80, 60, 80, 60};
    h.frequencies = {8000, 8000, 16000, 16000};
    h.samples = 256;
    h.fs = 25000;
    for (double level : h.levels)
        for (double x : qmv_fixture::abr_waves(static_cast<int>(level), 256)) h.values.push_back(static_cast<float>(x * 1e-6));
    hdf5_fixture::write(b.dir.filePath("trials.h5").toStdString(), h);
    w.paths = {b.dir.filePath("ABR-1-a.txt"), b.dir.filePath("broken.txt"), b.dir.filePath("ABR-2-a.txt"),
               b.dir.filePath("trials.h5")};
    bool finished = false;
    QObject::connect(&w, &ABRWorkbench::batchFinished, [&] { finished = true; });
    w.chooseAndOpen();
    EXPECT_TRUE(w.busy());
    w.openRecordings({b.dir.filePath("ABR-1-a.txt")});  // one batch at a time: ignored
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return finished; }));

    ASSERT_EQ(w.experimentList()->count(), 4);  // two QMV files, two frequencies of the HDF5 file
    EXPECT_EQ(w.experimentList()->item(0)->text(), "ABR-1-a.txt");
    ASSERT_EQ(w.failureList()->count(), 1);
    EXPECT_EQ(w.failureList()->item(0)->text(), "broken.txt: Could not determine the stimulus levels from ABR file");
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(w.messages[0].second, "Could not open this recording:\nbroken.txt: Could not determine the stimulus levels from ABR file");
    EXPECT_EQ(b.status.currentMessage(), "Could not open 1 of 4 recordings");
    w.messages.clear();

    // The first experiment is shown with its guessed markers and a threshold.
    ARBViewerWidget* v = w.viewer();
    ASSERT_TRUE(v->experiment);
    EXPECT_EQ(v->experiment->get_filepath(), b.dir.filePath("ABR-1-a.txt").toStdString());
    EXPECT_EQ(v->drag_widgets.size(), 10u);
    EXPECT_FALSE(v->peak_widgets.empty());
    EXPECT_EQ(w.thresholdChooser()->count(), 1 + 10 + 2);

    v->is_blinded = false;
    w.experimentList()->setCurrentRow(1);
    EXPECT_EQ(v->experiment->get_filepath(), b.dir.filePath("ABR-2-a.txt").toStdString());

    // Without a threshold nothing is stored; a level the user picks is.
    v->experiment->clear_threshold();
    ASSERT_TRUE(store(w));
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(w.messages[0].second, "Not stored ABR-2-a.txt: Threshold must be set before adding to ABR Store... The "
                                    "window has dropped it and will not write it later: press Store to try again.");
    EXPECT_EQ(ABRStore(b.dir.filePath("store").toStdString()).size(), 0u);
    w.chooseThreshold(3);  // the third level from the top
    EXPECT_TRUE(v->experiment->get_waveforms()[2]->thr_set_manually);
    ASSERT_TRUE(store(w));
    const ABRStore stored(b.dir.filePath("store").toStdString());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(std::get<double>(stored.items().begin()->second.threshold), 85.0);
    // The status line says what was stored, with the frequency only while
    // frequencies are shown, and when an entry was replaced.
    EXPECT_EQ(b.status.currentMessage(), "Stored ABR-2-a.txt at 16.00 kHz: 10 levels, threshold 85 dB");
    w.findChild<QCheckBox*>()->setChecked(true);
    w.findChild<QCheckBox*>()->setChecked(false);  // blinded again
    ASSERT_TRUE(store(w));
    EXPECT_EQ(b.status.currentMessage(), "Stored ABR-2-a.txt: 10 levels, threshold 85 dB; it replaced the earlier entry");
    w.experimentList()->setCurrentRow(3);  // the HDF5 file's second frequency
    w.chooseThreshold(1 + 2);  // "All above", after the two levels
    ASSERT_TRUE(store(w));
    EXPECT_EQ(b.status.currentMessage(), "Stored trials.h5 (2 of 2): 2 levels, threshold below every level");
    EXPECT_EQ(ABRStore(b.dir.filePath("store").toStdString()).size(), 2u);
    w.experimentList()->setCurrentRow(1);
    w.chooseThreshold(1 + 10 + 1);  // "No response"
    EXPECT_TRUE(v->experiment->all_below_threshold);
}

// Store pressed, and what it said once done: the message shown, or else the
// status line.
QString stored(ScriptedWorkbench& w, QStatusBar& status) {
    const std::size_t told = w.messages.size();
    status.clearMessage();
    w.storeCurrent();
    tarnel::testing::process_events_until([&] { return !status.currentMessage().isEmpty() || w.messages.size() > told; });
    return w.messages.size() > told ? w.messages.back().second : status.currentMessage();
}

// Two windows storing one recording: a Store that replaces the entry the
// other window stored says so; one that fails on the lock file says why and
// that the window dropped it, and the entry the other window stores
// meanwhile stays.
TEST(AbrWorkbench, TwoWindowsStoringOneRecording) {
    Bench b;
    const QString recording = QString::fromStdString(b.put_qmv("ABR-1-a.txt", 1));
    const std::string folder = b.dir.filePath("store").toStdString();
    QStatusBar first_status, second_status;
    ScriptedWorkbench first(&first_status, folder), second(&second_status, folder);
    ASSERT_TRUE(Bench::run(first, {recording}));
    ASSERT_TRUE(Bench::run(second, {recording}));
    first.chooseThreshold(1);
    second.chooseThreshold(2);
    EXPECT_FALSE(stored(first, first_status).endsWith("replaced the earlier entry"));
    EXPECT_TRUE(stored(second, second_status).endsWith("; it replaced the earlier entry"));

    const QString lock = b.dir.filePath("store/trace_bank.trch.lock");
    ASSERT_TRUE(QDir().mkdir(lock));
    EXPECT_EQ(stored(first, first_status),
              QString("Not stored ABR-1-a.txt: cannot write %1: its lock file %2 is a directory, not a lock file; "
                      "remove it, and the store can be saved again. The window has dropped it and will not write it "
                      "later: press Store to try again.")
                  .arg(b.dir.filePath("store/trace_bank.trch"), lock));
    ASSERT_TRUE(QDir().rmdir(lock));
    second.chooseThreshold(3);
    EXPECT_TRUE(stored(second, second_status).endsWith("; it replaced the earlier entry"));
    const double kept = std::get<double>(ABRStore(folder).items().begin()->second.threshold);
    ASSERT_TRUE(Bench::run(first, {QString::fromStdString(b.put_qmv("ABR-2-a.txt", 2))}));
    first.experimentList()->setCurrentRow(1);
    first.chooseThreshold(1);
    EXPECT_FALSE(stored(first, first_status).endsWith("replaced the earlier entry"));
    const ABRStore after(folder);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(std::get<double>(after.items().begin()->second.threshold), kept);  // the failed Store stayed dropped
}

// The plugin's store says what each Store did, and fails in words without
// throwing; the window can ask what it holds meanwhile.
TEST(AbrWorkbench, ThePluginsStoreSaysWhatAStoreDid) {
    QTemporaryDir dir;
    const auto opened = tarnel::shell::open_experiment_store(dir.path().toStdString());
    ASSERT_TRUE(opened.store);
    EXPECT_EQ(opened.store->location(), dir.filePath("trace_bank.trch").toStdString());
    auto e = std::make_shared<ABRExperiment>("a.txt", 8.0, 40.0);
    e->add_waveform(std::make_shared<ABRWaveform>(70.0, std::vector<double>{1, 2}, 1.0, e));
    const auto none = opened.store->add(e);
    EXPECT_FALSE(none.stored);
    EXPECT_EQ(none.kind, "RuntimeError");
    EXPECT_EQ(none.reason, "Threshold must be set before adding to ABR Store...");
    EXPECT_EQ(none.entries, 0u);
    e->set_all_above_thr();
    const auto first = opened.store->add(e);
    EXPECT_TRUE(first.stored);
    EXPECT_FALSE(first.replaced);
    EXPECT_EQ(first.entries, 1u);
    const auto again = opened.store->add(e);
    EXPECT_TRUE(again.stored);
    EXPECT_TRUE(again.replaced);
    EXPECT_EQ(opened.store->size(), 1u);
}

// The store is opened once, when the page is first shown or used, off the
// GUI thread; a store that cannot be had turns Store off and is told once,
// in words, and the label under Store says why it is off.
TEST(AbrWorkbench, OpensTheStoreWhenFirstShownOrUsed) {
    Bench b;
    int opened = 0;
    const auto open_store = [&](const std::string& directory) {
        ++opened;
        return tarnel::shell::open_experiment_store(directory);
    };
    for (const bool by_showing : {true, false}) {
        opened = 0;
        ABRWorkbench w(&b.status, b.dir.filePath("store").toStdString(), nullptr, open_store);
        EXPECT_EQ(opened, 0);
        if (by_showing) {
            w.show();
            w.hide();
            w.show();
        } else {
            ASSERT_TRUE(Bench::run(w, {QString::fromStdString(b.put_qmv("ABR-1-a.txt", 1))}));
            w.storeCurrent();
        }
        ASSERT_TRUE(settle(w));
        EXPECT_EQ(opened, 1) << by_showing;
        EXPECT_TRUE(w.storeNotice().isEmpty());
    }
    const std::string library =
        "The tensor library could not be loaded (gone). The detector, the ABR store and training need it.";
    const struct {
        tarnel::shell::OpenStore open;
        QString label;
    } off[] = {
        {[&](const std::string&) {
             return tarnel::shell::StoreAtStart{nullptr, library, true};
         },
         "Store is off: the tensor library could not be loaded, so nothing can be stored."},
        {[&](const std::string&) {
             return tarnel::shell::StoreAtStart{nullptr, "The ABR store could not be read, and it could not be moved "
                                                         "aside.", false};
         },
         "Store is off: the store file could not be read or set aside, so it is left as it was."},
        {[&](const std::string&) -> tarnel::shell::StoreAtStart { throw tarnel::RuntimeError(library); },
         "Store is off: the ABR store could not be opened."},
    };
    for (const auto& c : off) {
        ABRWorkbench w(&b.status, b.dir.filePath("store").toStdString(), nullptr, c.open);
        QStringList told;
        QObject::connect(&w, &ABRWorkbench::storeNoticeGiven, [&](const QString& notice) { told << notice; });
        testing::internal::CaptureStdout();
        w.show();
        ASSERT_TRUE(settle(w));
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(w.storeNotice(), told[0]);
        EXPECT_EQ(w.storeState()->text(), c.label);
        EXPECT_FALSE(w.storeButton()->isEnabled());
    }
}

// A store whose opening and each add wait until the test lets them go on;
// it keeps what each add was given.
struct GatedStoreState {
    std::mutex mutex;
    std::condition_variable changed;
    bool may_open = false;
    int adds_allowed = 0;
    int adds_begun = 0;
    std::vector<std::pair<std::string, ExperimentThreshold>> added;

    template <typename F>
    void change(F f) {
        const std::lock_guard lock(mutex);
        f();
        changed.notify_all();
    }
    template <typename P>
    void wait_until(P p) {
        std::unique_lock lock(mutex);
        changed.wait(lock, p);
    }
    int begun() {
        const std::lock_guard lock(mutex);
        return adds_begun;
    }
};

class GatedStore : public tarnel::shell::ExperimentStore {
public:
    explicit GatedStore(std::shared_ptr<GatedStoreState> state) : _s(std::move(state)) {}
    std::size_t size() const override {
        const std::lock_guard lock(_s->mutex);
        return _s->added.size();
    }
    std::string location() const override { return "/gated/trace_bank.trch"; }
    tarnel::shell::StoreOutcome add(const std::shared_ptr<ABRExperiment>& e) override {
        _s->change([&] { ++_s->adds_begun; });
        _s->wait_until([&] { return _s->adds_allowed > 0; });
        tarnel::shell::StoreOutcome outcome;
        _s->change([&] {
            --_s->adds_allowed;
            _s->added.emplace_back(e->get_filepath(), e->get_threshold());
            outcome.entries = _s->added.size();
        });
        outcome.stored = true;
        return outcome;
    }

private:
    std::shared_ptr<GatedStoreState> _s;
};

// Lets everything through at the end of its scope, so that nothing waits on
// the gate for good.
struct OpenGate {
    std::shared_ptr<GatedStoreState> state;
    ~OpenGate() {
        state->change([&] {
            state->may_open = true;
            state->adds_allowed = 1000;
        });
    }
};

tarnel::shell::OpenStore gated_open(const std::shared_ptr<GatedStoreState>& state) {
    return [state](const std::string&) {
        state->wait_until([&] { return state->may_open; });
        return tarnel::shell::StoreAtStart{std::make_unique<GatedStore>(state), "", false};
    };
}

// Opening the store and each Store run on the store's own thread: the page
// and the event loop go on meanwhile, the label says "Opening the ABR store…"
// and "Storing…", a Store clicked while another is under way (or before the
// store is open) waits behind it, and each stores the experiment as it was
// when Store was clicked.
TEST(AbrWorkbench, StoreRunsOnItsOwnThreadInTurn) {
    Bench b;
    const auto gate = std::make_shared<GatedStoreState>();
    ABRWorkbench gated(&b.status, b.dir.filePath("store").toStdString(), nullptr, gated_open(gate));
    const OpenGate open_at_end{gate};
    int ended = 0;
    QObject::connect(&gated, &ABRWorkbench::storingEnded, [&] { ++ended; });
    gated.show();
    EXPECT_TRUE(gated.storeOpening());
    EXPECT_EQ(gated.storeState()->text(),
              "Store keeps the shown experiment: open recordings first.\nOpening the ABR store\u2026");
    const QString first = QString::fromStdString(b.put_qmv("ABR-1-a.txt", 1));
    ASSERT_TRUE(Bench::run(gated, {first, QString::fromStdString(b.put_qmv("ABR-2-a.txt", 2))}));
    EXPECT_TRUE(gated.storeOpening());

    // The first experiment as clicked; its threshold changes after the click.
    const ExperimentThreshold as_clicked = gated.viewer()->experiment->get_threshold();
    gated.storeButton()->click();
    EXPECT_EQ(gated.storeState()->text(), "Storing\u2026\nOpening the ABR store\u2026");
    gated.chooseThreshold(gated.thresholdChooser()->count() - 1);  // "No response"
    gated.experimentList()->setCurrentRow(1);
    gated.storeButton()->click();
    EXPECT_TRUE(loop_runs());
    EXPECT_EQ(gate->begun(), 0);

    gate->change([&] { gate->may_open = true; });
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return gate->begun() == 1 && !gated.storeOpening(); }));
    EXPECT_EQ(gated.storeState()->text(), "Storing\u2026\nThe store holds no experiments yet.");
    EXPECT_TRUE(loop_runs());
    EXPECT_EQ(gate->begun(), 1);  // the second waits behind the first
    EXPECT_TRUE(gated.storing());

    gate->change([&] { gate->adds_allowed = 2; });
    ASSERT_TRUE(settle(gated));
    EXPECT_EQ(ended, 1);
    ASSERT_EQ(gate->added.size(), 2u);
    EXPECT_EQ(gate->added[0].first, first.toStdString());
    EXPECT_EQ(gate->added[0].second, as_clicked);
    EXPECT_EQ(gate->added[1].first, b.dir.filePath("ABR-2-a.txt").toStdString());
    const QString report = "Stored ABR-2-a.txt: 10 levels, threshold ";
    EXPECT_TRUE(b.status.currentMessage().startsWith(report)) << b.status.currentMessage().toStdString();
    EXPECT_EQ(gated.storeState()->text(), b.status.currentMessage() + "\nThe store holds 2 experiments.");
    EXPECT_EQ(gated.storeState()->toolTip(), tarnel::plain_tool_tip("/gated/trace_bank.trch"));
    // Another experiment shown: the label no longer tells of that Store.
    gated.experimentList()->setCurrentRow(0);
    EXPECT_EQ(gated.storeState()->text(), "The store holds 2 experiments.");
}

// A workbench that ends while a Store is under way waits for it: the
// experiment is stored, not lost.
TEST(AbrWorkbench, AStoreUnderWayIsWrittenBeforeTheWorkbenchEnds) {
    Bench b;
    const auto gate = std::make_shared<GatedStoreState>();
    gate->may_open = true;
    auto w = std::make_unique<ABRWorkbench>(&b.status, b.dir.filePath("store").toStdString(), nullptr,
                                            gated_open(gate));
    ASSERT_TRUE(Bench::run(*w, {QString::fromStdString(b.put_qmv("ABR-1-a.txt", 1))}));
    w->storeCurrent();
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return gate->begun() == 1; }));
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate->change([&] { gate->adds_allowed = 1; });
    });
    w.reset();
    later.join();
    EXPECT_EQ(gate->added.size(), 1u);
}

// Whatever is wrong with the store file, the workbench starts with an empty
// store that works, the file kept aside and the user told where and why,
// once: the label under Store says what the store holds now.
TEST(AbrWorkbench, StartsWithAnEmptyStoreBesideADamagedOne) {
    for (const auto& d : store_bytes::damaged_stores()) {
        Bench b;
        QDir(b.dir.path()).mkpath("store");
        const QString path = b.dir.filePath("store/trace_bank.trch");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(d.bytes.data(), static_cast<qint64>(d.bytes.size()));
        }
        ScriptedWorkbench w(&b.status, b.dir.filePath("store").toStdString());
        w.show();  // opens the store
        ASSERT_TRUE(settle(w));
        const QStringList aside = QDir(b.dir.filePath("store")).entryList({"trace_bank.trch.damaged-*"});
        ASSERT_EQ(aside.size(), 1) << d.what;
        const QString notice = w.storeNotice();
        EXPECT_TRUE(notice.contains(b.dir.filePath("store/" + aside[0]))) << notice.toStdString();
        EXPECT_TRUE(notice.contains(QString::fromStdString(d.message))) << notice.toStdString();
        EXPECT_EQ(w.storeState()->text(),
                  "Store keeps the shown experiment: open recordings first.\nThe store holds no experiments yet.");
        EXPECT_TRUE(w.messages.empty());  // the shell tells it, once

        // Store writes a new file; the kept one stays as it was.
        w.paths = {QString::fromStdString(b.put_qmv("ABR-1-a.txt", 1))};
        bool finished = false;
        QObject::connect(&w, &ABRWorkbench::batchFinished, [&] { finished = true; });
        w.chooseAndOpen();
        ASSERT_TRUE(tarnel::testing::process_events_until([&] { return finished; }));
        w.chooseThreshold(1);
        EXPECT_TRUE(w.storeButton()->isEnabled()) << d.what;
        ASSERT_TRUE(store(w));
        EXPECT_TRUE(w.messages.empty()) << w.messages[0].second.toStdString();
        EXPECT_EQ(ABRStore(b.dir.filePath("store").toStdString()).size(), 1u);
        EXPECT_EQ(w.storeState()->text(), "Stored ABR-1-a.txt: 10 levels, threshold 95 dB\nThe store holds 1 experiment.")
            << w.storeState()->text().toStdString();
        QFile kept(b.dir.filePath("store/" + aside[0]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll().toStdString(), d.bytes) << d.what;
    }
}

TEST(AbrWorkbench, FailuresAreSaidInWordsAndShownWhole) {
    Bench b;
    ScriptedWorkbench w(&b.status, b.dir.filePath("store").toStdString());
    w.resize(900, 600);
    w.show();
    qmv_fixture::write(b.dir.filePath("he13_not_hdf5.h5"), "this is a text, not a recording");
    hdf5_fixture::Recording bare;
    bare.levels = {60};
    bare.frequencies = {8000};
    bare.with_waveforms = false;
    hdf5_fixture::write(b.dir.filePath("no_waveforms.h5").toStdString(), bare);
    bare.with_waveforms = true;
    bare.with_fs = false;
    hdf5_fixture::write(b.dir.filePath("no_fs.hdf5").toStdString(), bare);
    bare.with_fs = true;
    bare.rows = 2;
    hdf5_fixture::write(b.dir.filePath("two_rows.h5").toStdString(), bare);
    qmv_fixture::write(b.dir.filePath("broken.txt"), "not a recording\n");
    b.put_qmv("ABR-1-a.txt", 1);
    for (const char* fifo : {"fifo.h5", "fifo.txt"})
        ASSERT_EQ(::mkfifo(b.dir.filePath(fifo).toUtf8().constData(), 0600), 0);
    ASSERT_TRUE(Bench::run(w, {b.dir.filePath("he13_not_hdf5.h5"), b.dir.filePath("no_waveforms.h5"),
                               b.dir.filePath("no_fs.hdf5"), b.dir.filePath("two_rows.h5"), b.dir.filePath("broken.txt"),
                               b.dir.filePath("missing.txt"), b.dir.filePath("fifo.h5"), b.dir.filePath("fifo.txt"),
                               b.dir.filePath("ABR-1-a.txt")}));
    const QStringList expected = {
        "he13_not_hdf5.h5: not an HDF5 file",
        "no_waveforms.h5: the file has no 'waveforms' dataset",
        "no_fs.hdf5: the 'waveforms' dataset has no 'fs' attribute (its sampling rate)",
        "two_rows.h5: each trial of waveforms holds 2 rows (axis 1); the ABR model holds one row per trace, so only "
        "files with one row per trial are read",
        "broken.txt: Could not determine the stimulus levels from ABR file",
        "missing.txt: the file cannot be read: No such file or directory",
        "fifo.h5: the file cannot be read: it is a FIFO, not a regular file",
        "fifo.txt: the file cannot be read: it is a FIFO, not a regular file",
    };
    EXPECT_EQ(texts(w.failureList()), expected);
    EXPECT_EQ(texts(w.experimentList()), QStringList{"ABR-1-a.txt"});
    // One message after the batch lists every failure, as opening images does.
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(w.messages[0].first, "Open recordings");
    EXPECT_EQ(w.messages[0].second, "Could not open these recordings:\n" + expected.join('\n'));
    EXPECT_EQ(b.status.currentMessage(), "Could not open 8 of 9 recordings");
    // Each row is readable in the side column: wrapped within the list's
    // width, and whole in its tool tip.
    QListWidget* list = w.failureList();
    tarnel::testing::process_events_until([&] { return list->visualItemRect(list->item(3)).height() > 0; });
    for (int i = 0; i < list->count(); ++i) {
        EXPECT_EQ(list->item(i)->toolTip(), tarnel::plain_tool_tip(expected[i]));
        EXPECT_LE(list->visualItemRect(list->item(i)).right(), list->viewport()->width()) << i;
    }
    EXPECT_GT(list->visualItemRect(list->item(3)).height(), 2 * list->fontMetrics().height());
}

TEST(AbrWorkbench, ReadableRecordingsAreListedWhateverTheirAnalysisGives) {
    Bench b;
    ScriptedWorkbench w(&b.status, b.dir.filePath("store").toStdString());
    struct Case {
        const char* name;
        qmv_fixture::Recording recording;
        const char* note;  // the start of the row's note; none: the analysis succeeds
        std::string tail = "";  // after the table
    };
    qmv_fixture::Recording short_traces = qmv_fixture::abr_recording(20);
    qmv_fixture::Recording ascending = qmv_fixture::abr_recording(256);
    std::reverse(ascending.levels.begin(), ascending.levels.end());
    std::reverse(ascending.columns.begin(), ascending.columns.end());
    ascending.eol = "\r\n";
    ascending.freq_line = "FREQ: 22.65";
    qmv_fixture::Recording flat = qmv_fixture::abr_recording(256);
    for (auto& column : flat.columns) std::fill(column.begin(), column.end(), 0.0);
    const std::vector<Case> cases = {
        {"short.txt", short_traces, "no peaks guessed: "},
        {"flat.txt", flat, "no peaks guessed: a trace has no peak to choose from"},
        {"ascending.txt", ascending, nullptr, "\r\n \r\n\r\n"},
    };
    QStringList paths;
    for (const auto& c : cases) {
        qmv_fixture::write(b.dir.filePath(c.name), qmv_fixture::text(c.recording) + c.tail);
        paths << b.dir.filePath(c.name);
    }
    ASSERT_TRUE(Bench::run(w, paths));
    EXPECT_EQ(w.failureList()->count(), 0);
    ASSERT_EQ(w.experimentList()->count(), static_cast<int>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        const QString text = w.experimentList()->item(static_cast<int>(i))->text();
        // Listed and drawn with a handle per level.
        w.experimentList()->setCurrentRow(static_cast<int>(i));
        ARBViewerWidget* v = w.viewer();
        ASSERT_TRUE(v->experiment);
        EXPECT_EQ(v->experiment->get_filepath(), b.dir.filePath(cases[i].name).toStdString());
        EXPECT_EQ(v->drag_widgets.size(), 10u);
        if (!cases[i].note) {
            EXPECT_EQ(text, cases[i].name);
            EXPECT_FALSE(v->peak_widgets.empty());
            continue;
        }
        // Without markers; the levels are offered for the threshold
        // without an estimate.
        EXPECT_TRUE(text.startsWith(QString(cases[i].name) + " \u2014 " + cases[i].note)) << text.toStdString();
        EXPECT_TRUE(v->peak_widgets.empty());
        ASSERT_EQ(w.thresholdChooser()->count(), 1 + 10 + 2);
        EXPECT_EQ(w.thresholdChooser()->itemText(0), "Estimate: none");
        w.chooseThreshold(2);
        EXPECT_EQ(std::get<double>(v->experiment->get_threshold()), 90.0);
        // Guessing again says why in words, never by a bare kind.
        w.messages.clear();
        w.guessPeaks();
        ASSERT_EQ(w.messages.size(), 1u);
        EXPECT_TRUE(w.messages[0].second.startsWith(QString("No peaks guessed: ") + (cases[i].note + 18)))
            << w.messages[0].second.toStdString();
    }
}

TEST(AbrWorkbench, RowsOfOneFileAreNumberedAndFrequenciesShownInKilohertz) {
    Bench b;
    ScriptedWorkbench w(&b.status, b.dir.filePath("store").toStdString());
    ASSERT_TRUE(Bench::run(w, {b.put_hdf5("h01_basic.h5")}));
    // Two levels are too few for a curve: each row says so.
    const QString note = QString::fromUtf8(" \u2014 no threshold estimated: ") +
                         QString::fromStdString(tarnel::abr_text::absent_estimate_reason("C"));
    EXPECT_EQ(texts(w.experimentList()),
              (QStringList{"h01_basic.h5 (1 of 3)" + note, "h01_basic.h5 (2 of 3)" + note, "h01_basic.h5 (3 of 3)" + note}));
    w.findChild<QCheckBox*>()->setChecked(true);
    EXPECT_EQ(texts(w.experimentList()),
              (QStringList{"h01_basic.h5 (1 of 3)  4.00 kHz" + note, "h01_basic.h5 (2 of 3)  8.00 kHz" + note,
                           "h01_basic.h5 (3 of 3)  16.00 kHz" + note}));
    // The experiment keeps its frequency as stored.
    w.experimentList()->setCurrentRow(1);
    ARBViewerWidget* v = w.viewer();
    EXPECT_EQ(v->experiment->get_frequency(), 8000.0);

    // The viewer's label reads as that of a recording held in kilohertz at 8.
    auto in_khz = std::make_shared<ABRExperiment>("x", 8.0, v->experiment->get_sample_rate());
    std::vector<std::shared_ptr<ABRWaveform>> waves;
    for (const auto& wave : v->experiment->get_waveforms())
        waves.push_back(std::make_shared<ABRWaveform>(wave->level, wave->data, 1.0, in_khz));
    in_khz->add_waveforms(waves);
    const auto label_pixels = [](ARBViewerWidget& viewer) {
        viewer.resize(500, 400);
        viewer.set_y_scale(0.0);  // flat traces stay far below the label
        viewer.clear_peak_widgets();
        return viewer.grab().toImage().copy(0, 0, 300, 40).convertToFormat(QImage::Format_RGB32);
    };
    ARBViewerWidget same, wrong;
    for (ARBViewerWidget* other : {&same, &wrong}) {
        other->is_blinded = false;
        other->set_experiment(other == &same ? in_khz : v->experiment);
    }
    EXPECT_EQ(label_pixels(*v), label_pixels(same));
    EXPECT_NE(label_pixels(*v), label_pixels(wrong));  // 8000 read as kilohertz
}

TEST(AbrWorkbench, AReaderThatStopsLosesOnlyItsFile) {
    Bench b;
    ScriptedWorkbench w(&b.status, b.dir.filePath("store").toStdString());
    const QString a = b.put_hdf5("a.h5"), c = b.put_hdf5("c.h5");
    b.put_qmv("ABR-1-a.txt", 1);
    w._reader_program = beside_reader("stopping_vault_reader").toStdString();
    ASSERT_TRUE(Bench::run(w, {a, b.dir.filePath("ABR-1-a.txt"), c}));
    EXPECT_EQ(texts(w.failureList()), (QStringList{"a.h5: damaged: the HDF5 library stopped while reading it",
                                                   "c.h5: damaged: the HDF5 library stopped while reading it"}));
    EXPECT_EQ(texts(w.experimentList()), QStringList{"ABR-1-a.txt"});

    // The files on which libhdf5 itself fails, then a good one: each is a
    // failure in words and the batch reads on.
    ScriptedWorkbench real(&b.status, b.dir.filePath("store").toStdString());
    const char* data = std::getenv("TARNEL_TEST_DATA");
    const QDir findings(QString(data ? data : "tests/data") + "/fuzz/libhdf5_findings");
    QStringList paths;
    for (const QString& name : findings.entryList({"*.h5"}, QDir::Files, QDir::Name)) paths << findings.filePath(name);
    ASSERT_FALSE(paths.isEmpty());
    ASSERT_TRUE(Bench::run(real, paths + QStringList{a}));
    EXPECT_EQ(real.experimentList()->count(), 3);
    ASSERT_EQ(real.failureList()->count(), paths.size());
    for (int i = 0; i < paths.size(); ++i) {
        const QString text = real.failureList()->item(i)->text();
        const QString name = QFileInfo(paths[i]).fileName();
        EXPECT_TRUE(text.startsWith(name + ": ")) << text.toStdString();
        EXPECT_GT(text.size(), name.size() + 10) << text.toStdString();
        EXPECT_FALSE(text.contains("Error:")) << text.toStdString();
    }
}

// What a batch keeps is bounded by what it shows: a file that declares more
// than it can hold adds nothing but its row, and only the shown experiment
// keeps the strokes of its traces.
TEST(AbrWorkbench, ABatchKeepsWhatFilesHoldAndStrokesOfTheShownExperiment) {
    Bench b;
    ScriptedWorkbench w(&b.status, b.dir.filePath("store").toStdString());
    const QString crafted = b.dir.filePath("crafted.h5");
    hdf5_fixture::write(crafted.toStdString(), hdf5_fixture::crafted()[0]);
    ASSERT_TRUE(Bench::run(w, {crafted, b.put_hdf5("good.h5")}));
    ASSERT_EQ(w.failureList()->count(), 1);
    const QString row = w.failureList()->item(0)->text();
    EXPECT_TRUE(row.startsWith("crafted.h5: the file declares 150000 trials of 850 samples (1.1 GB in memory), more "
                               "than a file of "))
        << row.toStdString();
    ASSERT_EQ(w.experimentList()->count(), 3);

    w.viewer()->resize(500, 400);
    const auto strokes_kept = [](const ABRExperiment& e) {
        int n = 0;
        for (const auto& wave : e.get_waveforms()) n += wave->keeps_stroke() ? 1 : 0;
        return n;
    };
    w.experimentList()->setCurrentRow(0);
    w.viewer()->grab();
    const auto first = w.viewer()->experiment;
    EXPECT_EQ(strokes_kept(*first), 2);
    w.experimentList()->setCurrentRow(1);
    w.viewer()->grab();
    EXPECT_EQ(strokes_kept(*first), 0);
    EXPECT_EQ(strokes_kept(*w.viewer()->experiment), 2);
}

// A batch keeps at most what its bound allows of HDF5 recordings: a file
// whose trials would take it past the bound is listed as not read, saying
// why, and the files after it that fit are read.
TEST(AbrWorkbench, ABatchPastItsBoundListsTheRestAsNotRead) {
    Bench b;
    ScriptedWorkbench w(&b.status, b.dir.filePath("store").toStdString());
    EXPECT_EQ(w._reader_limits.batch_bytes, 1'000'000'000u);  // the figure the README names
    // Six trials of 212 samples (8.5 ms at 25 kHz): 6 x (212 x 8 + 512) bytes kept.
    const std::uint64_t each = 6 * (212 * 8 + 512);
    w._reader_limits.batch_bytes = 2 * each + 1000;
    const QStringList files = {b.put_hdf5("a.h5"), b.put_hdf5("b.h5"), b.put_hdf5("c.h5"),
                               QString::fromStdString(b.put_qmv("ABR-1-a.txt", 1))};
    ASSERT_TRUE(Bench::run(w, files));
    EXPECT_EQ(texts(w.failureList()),
              QStringList{"c.h5: not read: its trials would take 13 KB in memory, and the recordings read before it "
                          "in the batch hold 26 KB of the 27 KB that one batch of recordings may hold"});
    EXPECT_EQ(w.experimentList()->count(), 2 * 3 + 1);
}

// A reader that cannot run, is killed or stopped from outside, or fails by
// itself after it said it was ready is the reader's fault: the file's row
// says the file was not read, never that it is damaged.
TEST(AbrWorkbench, AReaderThatCannotRunOrIsKilledBlamesNoFile) {
    Bench b;
    QFile script(b.dir.filePath("broken_reader"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 127\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    const QString killed = b.put_hdf5("killed.h5");
    struct Case {
        QString program;
        QString file;
        QString row;
    };
    const QString stand_in = beside_reader("stopping_vault_reader");
    const std::vector<Case> cases = {
        {script.fileName(), b.put_hdf5("a.h5"),
         "a.h5: the HDF5 reader program " + script.fileName() +
             " could not run: it ended with exit status 127 before it was ready"},
        {stand_in, killed,
         "killed.h5: the HDF5 reader was stopped from outside (signal 9 (Killed)) before it had read the file"},
        {stand_in, b.put_hdf5("dies.h5"),
         "dies.h5: the HDF5 reader failed before it took the file: it ended with signal 6 (Aborted)"},
        {stand_in, b.put_hdf5("stopped.h5"),
         "stopped.h5: the HDF5 reader was stopped from outside (signal 19 (Stopped (signal))) and had not read the "
         "file within 2 s"},
    };
    for (const auto& c : cases) {
        ScriptedWorkbench w(&b.status, b.dir.filePath("store").toStdString());
        w._reader_limits.seconds_per_file = 2.0;
        w._reader_program = c.program.toStdString();
        ASSERT_TRUE(Bench::run(w, {c.file}));
        EXPECT_EQ(texts(w.failureList()), QStringList{c.row});
    }
}

TEST(AbrWorkbenchText, NotesAndStoreReports) {
    using tarnel::abr_text::Step;
    struct Note {
        Step step;
        const char* kind;
        std::string message;
        std::string note;
    };
    const std::vector<Note> notes = {
        {Step::peaks, "RuntimeError", "", "no peaks guessed: a peak of the quietest level comes before 1 ms"},
        {Step::notches, "ValueError", "attempt to get argmax of an empty sequence",
         "no notches guessed: a trace has no peak to choose from"},
        {Step::threshold, "ValueError", "The length of the input vector x must be greater than padlen, which is 27.",
         "no threshold estimated: the traces are too short for the band-pass filter"},
        {Step::threshold, "KeyError", "", "no threshold estimated: the analysis gave no reason"},
        {Step::peaks, "ValueError", "a waveform's level is not a number", "no peaks guessed: a waveform's level is not a number"},
    };
    for (const auto& n : notes)
        EXPECT_EQ(tarnel::abr_text::step_note(n.step, tarnel::abr_text::analysis_reason(n.step, n.kind, n.message)),
                  n.note);

    using Report = tarnel::abr_text::StoreReport;
    const std::vector<std::pair<Report, std::string>> reports = {
        {{"a.txt", 1, 62.5, std::nullopt, false, ""}, "Stored a.txt: 1 level, threshold 62.5 dB"},
        {{"b.h5 (3 of 3)", 4, std::string("ALL_BELOW"), "16.00 kHz", true, ""},
         "Stored b.h5 (3 of 3) at 16.00 kHz: 4 levels, no response; it replaced the earlier entry"},
        {{"d.txt", 4, 30.0, std::nullopt, false, "The ABR store could not be opened."},
         "Not stored d.txt: The ABR store could not be opened. The window has dropped it and will not write it "
         "later: press Store to try again."},
    };
    for (const auto& [report, text] : reports) EXPECT_EQ(tarnel::abr_text::store_report(report), text);
    const std::string dropped = " The window has dropped it and will not write it later: press Store to try again.";
    const std::vector<std::pair<std::string, std::string>> failures = {
        {"cannot write /s/trace_bank.trch: its lock file /s/trace_bank.trch.lock cannot be made: Permission denied",
         "Not stored c.txt: cannot write /s/trace_bank.trch: its lock file /s/trace_bank.trch.lock cannot be made: "
         "Permission denied." + dropped},
        {"Threshold must be set before adding to ABR Store...",
         "Not stored c.txt: Threshold must be set before adding to ABR Store..." + dropped},
        {"", "Not stored c.txt: the store gave no reason." + dropped},
    };
    for (const auto& [reason, text] : failures) EXPECT_EQ(tarnel::abr_text::store_failure("c.txt", reason), text);
    EXPECT_EQ(tarnel::abr_text::read_failure("/d/x.h5", "RuntimeError", ""), "it could not be read, and the reader gave no reason");
    EXPECT_EQ(tarnel::abr_text::read_failure("/d/x.h5", "KeyError", "gain"), "the file has no 'gain'");
}

// Under Store: what it still needs (a shown experiment, a threshold, and why
// none was estimated), what it is doing or last did, then what the store
// holds (or that it is being opened, or why Store is off), each on a line.
TEST(AbrWorkbenchText, StoreSaysWhatItNeedsDoesAndHolds) {
    using tarnel::abr_text::StoreOff;
    using tarnel::abr_text::StoreState;
    const std::string choose = "Store needs a threshold: choose a level, All above or No response under Threshold.";
    const std::string first = "Store keeps the shown experiment: open recordings first.";
    const auto state = [](StoreOff off, bool opening, std::optional<std::size_t> entries, bool shown, bool set,
                          std::string no_estimate = "", bool storing = false, std::string last = "") {
        return StoreState{off, opening, entries, shown, set, std::move(no_estimate), storing, std::move(last)};
    };
    const struct {
        StoreState state;
        std::string label;
    } cases[] = {
        {state(StoreOff::no, false, std::nullopt, false, false), first},
        {state(StoreOff::no, true, std::nullopt, false, false), first + "\nOpening the ABR store\u2026"},
        {state(StoreOff::no, false, 0, true, true), "The store holds no experiments yet."},
        {state(StoreOff::no, false, 1, true, false), choose + "\nThe store holds 1 experiment."},
        {state(StoreOff::no, false, 12, true, false, "no level shows a response"),
         "No threshold was estimated: no level shows a response.\n" + choose + "\nThe store holds 12 experiments."},
        {state(StoreOff::no, false, 3, true, true, "no level shows a response"), "The store holds 3 experiments."},
        {state(StoreOff::no, true, std::nullopt, true, true, "", true), "Storing\u2026\nOpening the ABR store\u2026"},
        {state(StoreOff::no, false, 3, true, true, "", true, "Stored a.txt: 1 level, threshold 62.5 dB"),
         "Storing\u2026\nThe store holds 3 experiments."},
        {state(StoreOff::no, false, 4, true, true, "", false, "Stored a.txt: 1 level, threshold 62.5 dB"),
         "Stored a.txt: 1 level, threshold 62.5 dB\nThe store holds 4 experiments."},
        {state(StoreOff::store_file, false, std::nullopt, true, false),
         "Store is off: the store file could not be read or set aside, so it is left as it was."},
        {state(StoreOff::tensor_library, false, std::nullopt, true, false),
         "Store is off: the tensor library could not be loaded, so nothing can be stored."},
        {state(StoreOff::not_opened, false, std::nullopt, false, false), "Store is off: the ABR store could not be opened."},
    };
    for (const auto& c : cases) EXPECT_EQ(tarnel::abr_text::store_label(c.state), c.label);
    // The button's tool tip: what Store needs, alone.
    EXPECT_EQ(tarnel::abr_text::store_needs(state(StoreOff::no, true, 2, true, false)), choose);
    EXPECT_EQ(tarnel::abr_text::store_needs(state(StoreOff::tensor_library, false, std::nullopt, true, false)), "");
    const std::set<std::string> reasons = {tarnel::abr_text::absent_estimate_reason("A"),
                                           tarnel::abr_text::absent_estimate_reason("C"),
                                           tarnel::abr_text::absent_estimate_reason("D")};
    EXPECT_EQ(reasons.size(), 3u);
}

}  // namespace
