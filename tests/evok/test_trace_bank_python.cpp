// The store both ways with python3-torch: stores that Python writes (one-item
// and 1001-item maps and lists among them) read here, and ours read there.
// Skipped where python3-torch is not installed.
#include <gtest/gtest.h>

// The tensor library before Qt, whose "slots" keyword its value type uses as a name.
#include <ATen/ATen.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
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
    std::ifstream expected(dir.filePath("random.expected").toStdString());
    std::string line;
    auto entry = store.items().begin();
    while (std::getline(expected, line)) {
        std::istringstream fields(line);
        std::string key, hex;
        std::int64_t rows = 0, columns = 0;
        fields >> key >> rows >> columns >> hex;
        ASSERT_NE(entry, store.items().end()) << key;
        EXPECT_EQ(entry->first, key);
        const at::Tensor& w = entry->second.waveforms;
        EXPECT_EQ(w.sizes(), (std::vector<std::int64_t>{1, 1, rows, columns})) << key;
        std::string bytes(hex.size() / 2, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        const at::Tensor flat = w.contiguous();
        ASSERT_EQ(static_cast<std::size_t>(flat.numel()) * sizeof(float), bytes.size()) << key;
        EXPECT_TRUE(bytes.empty() || std::memcmp(flat.data_ptr(), bytes.data(), bytes.size()) == 0) << key;
        EXPECT_EQ(entry->second.levels.size(), static_cast<std::size_t>(rows)) << key;
        ++entry;
    }
    EXPECT_EQ(entry, store.items().end());
    EXPECT_EQ(store.size(), 40u);
}

TEST_F(PythonStore, PythonReadsOurs) {
    ABRStore ours(dir.path().toStdString());
    ours.add_experiment(interop_experiments());
    QString output;
    EXPECT_EQ(run_python({script(), "check", QString::fromStdString(ours.store_file_location)}, &output), 0)
        << output.toStdString();
}

}  // namespace
