// The store both ways with python3-torch: stores that Python writes (one-item
// and 1001-item maps and lists among them, lists and maps that entries
// share) read here, and ours read there.
// Skipped where python3-torch is not installed.
#include <gtest/gtest.h>

// The tensor library before Qt, whose "slots" keyword its value type uses as a name.
#include <ATen/ATen.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "evok/trace_bank.h"
#include "tests/evok/store_experiments.h"
#include "tests/support/run_seed.h"

namespace {

using namespace store_experiments;

QString python() { return QFileInfo::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

QString script() {
    const char* data = std::getenv("TARNEL_TEST_DATA");
    return QString(data ? data : "tests/data") + "/abr/store/make_store.py";
}

// Runs python3 with the arguments; its exit code, or -1 when it did not run.
int run_python(const QStringList& arguments, QString* output = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(python(), arguments);
    if (!p.waitForStarted() || !p.waitForFinished(300000)) return -1;
    if (output) *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

class PythonStore : public ::testing::Test {
protected:
    void SetUp() override {
        if (run_python({"-c", "import torch"}) != 0) GTEST_SKIP() << "python3-torch is not installed";
    }
    QTemporaryDir dir;
};

// Python's large_store(): 1001 entries of one level, and one of 1001 levels.
std::vector<std::shared_ptr<ABRExperiment>> large_experiments() {
    std::vector<std::shared_ptr<ABRExperiment>> out;
    for (int i = 0; i < 1001; ++i) {
        const double level = i % 100;
        out.push_back(experiment("rec/L-" + std::to_string(i) + ".txt", 8.0, {{level, {i / 4.0, -i / 4.0}}}, level));
    }
    std::vector<Wave> waves;
    for (int k = 0; k < 1001; ++k) waves.push_back({1001.0 - k, {k / 8.0}});
    auto many = experiment("rec/many.txt", 16.0, waves);
    many->set_all_below_thr();
    many->set_filter_params(100.0, 3000.0, 4);
    out.push_back(many);
    return out;
}

TEST_F(PythonStore, StoresPythonWritesLoadWhateverTheirSize) {
    QString output;
    ASSERT_EQ(run_python({script(), "write", dir.path()}, &output), 0) << output.toStdString();
    const std::vector<std::pair<QString, std::vector<std::shared_ptr<ABRExperiment>>>> files = {
        {"python_store.trch", interop_experiments()},
        {"python_one_item.trch", {experiment("rec/one.txt", 8.0, {{70, ramp(3, 0.25)}}, 70.0)}},
        {"python_views.trch", view_experiments()},
        {"python_large.trch", large_experiments()},
    };
    for (const auto& [name, experiments] : files) {
        const QString folder = dir.filePath(name + ".d");
        QDir().mkpath(folder);
        ASSERT_TRUE(QFile::rename(dir.filePath(name), folder + "/trace_bank.trch"));
        const ABRStore store(folder.toStdString());
        ASSERT_EQ(store.size(), experiments.size()) << name.toStdString();
        size_t i = 0;
        for (const auto& [key, entry] : store.items()) {
            const auto& e = *experiments[i++];
            EXPECT_EQ(key, ABRStore::entry_key(e));
            expect_entry_of(entry, e);
        }
    }
}

std::string sha256_of(const void* data, std::size_t size) {
    const QByteArray bytes(static_cast<const char*>(data), static_cast<qsizetype>(size));
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// Every entry of the store holds what python3-torch read from its file, as
// the script wrote it beside the file (<name>.expected): shape, samples and
// levels, entry by entry in order.
void expect_as_python_reads(const ABRStore& store, const QString& expected_path) {
    std::ifstream expected(expected_path.toStdString());
    ASSERT_TRUE(expected.is_open()) << expected_path.toStdString();
    std::string line;
    auto entry = store.items().begin();
    while (std::getline(expected, line)) {
        std::istringstream fields(line);
        std::string key, samples, levels;
        std::int64_t rows = 0, columns = 0;
        fields >> key >> rows >> columns >> samples >> levels;
        ASSERT_NE(entry, store.items().end()) << key;
        EXPECT_EQ(entry->first, key);
        const at::Tensor& w = entry->second.waveforms;
        EXPECT_EQ(w.sizes(), (std::vector<std::int64_t>{1, 1, rows, columns})) << key;
        const at::Tensor flat = w.contiguous();
        EXPECT_EQ(sha256_of(flat.data_ptr(), static_cast<std::size_t>(flat.numel()) * sizeof(float)), samples) << key;
        const std::vector<double>& l = entry->second.levels;
        EXPECT_EQ(l.size(), static_cast<std::size_t>(rows)) << key;
        EXPECT_EQ(sha256_of(l.data(), l.size() * sizeof(double)), levels) << key;
        ++entry;
    }
    EXPECT_EQ(entry, store.items().end());
}

// Random views that Python writes with their storages: windows of a few
// storages that overlap, rows repeated, overlapping or apart, columns apart
// or transposed, one tensor in several entries, and values that are not
// finite where no view reads. The store opens, and every entry holds what
// python3-torch reads from the file.
TEST_F(PythonStore, RandomViewsLoadAsPythonReadsThem) {
    const unsigned seed = tarnel::testing::seed_of_run("TARNEL_TEST_SEED");
    SCOPED_TRACE(testing::Message() << "again with TARNEL_TEST_SEED=" << seed);
    QString output;
    ASSERT_EQ(run_python({script(), "random", QString::number(seed), dir.path()}, &output), 0) << output.toStdString();
    ASSERT_TRUE(QFile::rename(dir.filePath("random.trch"), dir.filePath("trace_bank.trch")));
    const ABRStore store(dir.path().toStdString());
    expect_as_python_reads(store, dir.filePath("random.expected"));
    EXPECT_EQ(store.size(), 40u);
}

// What entries share in the file (one expanded tensor, one list of levels,
// one filter map, each pickled once) is bounded as each entry keeps it, not
// by the file's size: five entries of one shared list of 20,000 levels, in
// a file of 62 KB, open at start as python3-torch reads them; 350 entries
// of one shared list of 200,000 levels, 560 MB as the entries keep them, are
// refused for what they hold and set aside.
TEST_F(PythonStore, WhatEntriesShareIsCountedForEachEntry) {
    QString output;
    ASSERT_EQ(run_python({script(), "shared", dir.path()}, &output), 0) << output.toStdString();
    const QString within = dir.filePath("within"), over = dir.filePath("over");
    ASSERT_TRUE(QDir().mkpath(within) && QDir().mkpath(over));
    ASSERT_TRUE(QFile::rename(dir.filePath("shared.trch"), within + "/trace_bank.trch"));
    ASSERT_TRUE(QFile::rename(dir.filePath("shared_over.trch"), over + "/trace_bank.trch"));

    const OpenedStore opened = open_store_at_start(within.toStdString());
    ASSERT_TRUE(opened.store) << opened.notice;
    EXPECT_EQ(opened.notice, "");
    ASSERT_EQ(opened.store->size(), 5u);
    expect_as_python_reads(*opened.store, dir.filePath("shared.expected"));
    for (const auto& [key, entry] : opened.store->items()) {
        ASSERT_TRUE(entry.filter_params) << key;
        EXPECT_EQ(entry.filter_params->f0, 300.0);
        EXPECT_EQ(entry.filter_params->f1, 3000.0);
        EXPECT_EQ(entry.filter_params->order, 2);
        EXPECT_EQ(std::get<std::string>(entry.threshold), "ALL_BELOW");
    }

    const OpenedStore refused = open_store_at_start(over.toStdString());
    ASSERT_TRUE(refused.store);
    EXPECT_EQ(refused.store->size(), 0u);
    EXPECT_NE(refused.notice.find("its entries hold more than the 536870912 bytes that a store can hold"), std::string::npos)
        << refused.notice;
    EXPECT_FALSE(QFileInfo::exists(over + "/trace_bank.trch"));
}

TEST_F(PythonStore, PythonReadsOurs) {
    ABRStore ours(dir.path().toStdString());
    ours.add_experiment(interop_experiments());
    QString output;
    EXPECT_EQ(run_python({script(), "check", QString::fromStdString(ours.store_file_location)}, &output), 0)
        << output.toStdString();
}

}  // namespace
