#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>

#include "app/abr_workbench.h"
#include "evok/trace_bank.h"
#include "gui/trace_scope.h"
#include "tests/evok/hdf5_fixture.h"
#include "tests/evok/qmv_fixture.h"
#include "tests/evok/store_bytes.h"
#include "tests/support/test_application.h"

namespace {

class ScriptedWorkbench : public ABRWorkbench {
public:
    using ABRWorkbench::ABRWorkbench;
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
};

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
    EXPECT_EQ(w.failureList()->item(0)->text(),
              "broken.txt: RuntimeError: Could not determine the stimulus levels from ABR file");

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
    w.storeCurrent();
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(w.messages[0].second, "Threshold must be set before adding to ABR Store...");
    EXPECT_EQ(ABRStore(b.dir.filePath("store").toStdString()).size(), 0u);
    w.chooseThreshold(3);  // the third level from the top
    EXPECT_TRUE(v->experiment->get_waveforms()[2]->thr_set_manually);
    w.storeCurrent();
    const ABRStore stored(b.dir.filePath("store").toStdString());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(std::get<double>(stored.items().begin()->second.threshold), 85.0);
    w.chooseThreshold(1 + 10 + 1);  // "No response"
    EXPECT_TRUE(v->experiment->all_below_threshold);
}

// Whatever is wrong with the store file, the workbench starts with an empty
// store that works, the file kept aside and the user told where and why.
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
        EXPECT_TRUE(w.storeButton()->isEnabled()) << d.what;
        const QStringList aside = QDir(b.dir.filePath("store")).entryList({"trace_bank.trch.damaged-*"});
        ASSERT_EQ(aside.size(), 1) << d.what;
        const QString notice = w.storeNotice();
        EXPECT_TRUE(notice.contains(b.dir.filePath("store/" + aside[0]))) << notice.toStdString();
        EXPECT_TRUE(notice.contains(QString::fromStdString(d.message))) << notice.toStdString();
        EXPECT_EQ(w.storeState()->text(), notice);
        EXPECT_TRUE(w.messages.empty());  // the shell tells it, once

        // Store writes a new file; the kept one stays as it was.
        w.paths = {QString::fromStdString(b.put_qmv("ABR-1-a.txt", 1))};
        bool finished = false;
        QObject::connect(&w, &ABRWorkbench::batchFinished, [&] { finished = true; });
        w.chooseAndOpen();
        ASSERT_TRUE(tarnel::testing::process_events_until([&] { return finished; }));
        w.chooseThreshold(1);
        w.storeCurrent();
        EXPECT_TRUE(w.messages.empty()) << w.messages[0].second.toStdString();
        EXPECT_EQ(ABRStore(b.dir.filePath("store").toStdString()).size(), 1u);
        QFile kept(b.dir.filePath("store/" + aside[0]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll().toStdString(), d.bytes) << d.what;
    }
}

}  // namespace
