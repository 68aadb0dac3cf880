#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ATen/ATen.h>
#include <torch/csrc/jit/serialization/pickle.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

#include "evok/trace_bank.h"
#include "evok/trace_reader.h"
#include "evok/vault_reader.h"
#include "tests/evok/abr_fixture.h"
#include "tests/evok/hdf5_fixture.h"
#include "tests/evok/qmv_fixture.h"
#include "tests/support/run_seed.h"
#include "tests/evok/store_bytes.h"
#include "tests/evok/store_experiments.h"
#include "tests/support/file_size_limit.h"

namespace {

using abr_fixture::error_text;
using namespace store_experiments;

std::string file_bytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
    return f.readAll().toStdString();
}

// What f writes to standard error.
template <typename F>
std::string stderr_of(F f) {
    std::ostringstream out;
    auto* old = std::cerr.rdbuf(out.rdbuf());
    f();
    std::cerr.rdbuf(old);
    return out.str();
}

// A program of these tests, built beside them (store_writer, lock_holder).
QString test_program(const char* name) {
    return QFileInfo(QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()))
        .absoluteDir()
        .filePath(name);
}

// Another program holding the lock file of the store in a folder until it
// is released, or killed, which leaves the lock file behind.
struct LockHolder {
    QProcess process;
    bool held = false;
    explicit LockHolder(const QString& folder) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(test_program("lock_holder"), {folder + "/trace_bank.trch.lock"});
        held = process.waitForReadyRead(60000) && process.readLine().trimmed() == "held";
    }
    ~LockHolder() {
        if (process.state() != QProcess::NotRunning) kill();
    }
    void release() {
        process.write("go\n");
        process.closeWriteChannel();
        process.waitForFinished(60000);
    }
    void kill() {
        process.kill();
        process.waitForFinished(60000);
    }
};

// What a second program says, a line for each folder, after storing one
// experiment into each as the user `uid` (as itself, when not started by
// root), waiting so long for a lock that a live program holds.
std::vector<std::string> stored_as(uid_t uid, const QStringList& folders, std::chrono::milliseconds wait) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(test_program("store_writer"), QStringList{"as", QString::number(uid), QString::number(wait.count())} + folders);
    if (!p.waitForFinished(120000)) return {"<no answer>"};
    std::vector<std::string> said;
    for (const QByteArray& line : p.readAllStandardOutput().trimmed().split('\n')) said.push_back(line.toStdString());
    return said;
}

// Long enough that a lock file waited for would end the test by its time limit.
constexpr std::chrono::milliseconds never = std::chrono::hours(1);

class Bank : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string folder() const { return dir.path().toStdString(); }
    std::string file() const { return dir.filePath("trace_bank.trch").toStdString(); }
};

TEST(BankKeys, PathThenFrequencyText) {
    const std::vector<std::tuple<std::string, double, std::string>> cases = {
        {"rec/ABR-3.txt", 16.0, "rec/ABR-3.txt16.0"},
        {"rec/ABR-3.txt", 22.6, "rec/ABR-3.txt22.6"},
        {"rec/ABR-3.txt", 1e-05, "rec/ABR-3.txt1e-05"},
        {"a1", 6.0, "a16.0"},  // unseparated, so these two share a key
        {"a", 16.0, "a16.0"},
    };
    for (const auto& [path, f, key] : cases) EXPECT_EQ(ABRStore::entry_key(ABRExperiment(path, f, 40)), key);
}

TEST_F(Bank, RoundTripKeepsEntriesAndOrder) {
    ABRStore s(folder());
    EXPECT_EQ(s.store_file_location, file());
    EXPECT_EQ(s.size(), 0u);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file())));
    const auto exps = interop_experiments();
    EXPECT_EQ(s.add_experiment(exps), &s);
    ASSERT_TRUE(QFile::exists(QString::fromStdString(file())));

    const ABRStore again(folder());
    EXPECT_EQ(again.keys(), (std::vector<std::string>{"rec/ABR-3.txt16.0", "rec/ABR-3.txt8.0", "rec/ABR-4.txt22.65"}));
    for (const auto& e : exps) expect_entry_of(again.items().at(ABRStore::entry_key(*e)), *e);
    EXPECT_EQ(std::get<std::string>(again.items().at("rec/ABR-3.txt8.0").threshold), "ALL_ABOVE");

    // The entry is a snapshot; lookups hand out the stored entry itself.
    exps[0]->get_waveforms()[0]->clear_threshold();
    EXPECT_EQ(std::get<double>(s[*exps[0]].threshold), 80.0);
    s["rec/ABR-4.txt22.65"].frequency = 1.0;
    EXPECT_EQ(s.items().at("rec/ABR-4.txt22.65").frequency, 1.0);
    EXPECT_TRUE(s.contains(*exps[1]));
    EXPECT_FALSE(s.contains(ABRExperiment("rec/ABR-3.txt", 4.0, 40)));
    EXPECT_EQ(error_text([&] { s["nope"]; }), "KeyError: nope");

    // save_as writes a copy; later saves go to the store's own file again.
    const std::string copy = dir.filePath("copy/other.trch").toStdString();
    s.save_as(copy);
    EXPECT_EQ(s.store_file_location, file());
    EXPECT_EQ(ABRStore(dir.filePath("copy").toStdString()).size(), 0u);  // other name
    EXPECT_EQ(file_bytes(copy).empty(), false);
}

TEST_F(Bank, OverwriteReplacesInPlaceOrSkipsAloneAndSaves) {
    ABRStore s(folder());
    auto a = experiment("a.txt", 8.0, {{70, {1, 2}}}, 70.0);
    auto b = experiment("b.txt", 8.0, {{70, {3, 4}}}, 70.0);
    s.add_experiment({a, b}, false);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file())));  // autosave off

    auto a2 = experiment("a.txt", 8.0, {{60, {5, 6}}}, 60.0);
    EXPECT_EQ(s.add_experiment(a2, false, true), &s);
    EXPECT_EQ(s.keys(), (std::vector<std::string>{"a.txt8.0", "b.txt8.0"}));
    EXPECT_EQ(s["a.txt8.0"].levels, (std::vector<double>{60}));

    // A duplicate in the middle is skipped with the warning; the rest is added and saved.
    auto c = experiment("c.txt", 8.0, {{50, {7, 8}}}, 50.0);
    auto d = experiment("d.txt", 8.0, {{40, {9, 10}}}, 40.0);
    ABRStore* result = &s;
    const std::string warning = stderr_of([&] { result = s.add_experiment({c, a, d}, true, false); });
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(warning,
              "The ABR file has been previously written to the store and has been skipped. To disable this "
              "behavior, pass the keyword argument overwrite=True to this function.\n");
    EXPECT_EQ(s["a.txt8.0"].levels, (std::vector<double>{60}));
    EXPECT_EQ(ABRStore(folder()).keys(), (std::vector<std::string>{"a.txt8.0", "b.txt8.0", "c.txt8.0", "d.txt8.0"}));

    // An empty list still saves.
    QFile::remove(QString::fromStdString(file()));
    s.add_experiment(std::vector<std::shared_ptr<ABRExperiment>>{});
    EXPECT_EQ(ABRStore(folder()).size(), 4u);
}

TEST_F(Bank, ThresholdIsRequiredAndFlagsWin) {
    ABRStore s(folder());
    auto below = experiment("n.txt", 4.0, {{70, {1}}});
    below->set_all_below_thr();
    auto above = experiment("m.txt", 4.0, {{70, {1}}, {60, {2}}});
    above->set_all_above_thr();
    above->get_waveforms()[1]->set_as_threshold();  // the flag still wins
    auto none = experiment("x.txt", 4.0, {{70, {1}}});
    EXPECT_EQ(error_text([&] { s.add_experiment({below, above, none}); }),
              "RuntimeError: Threshold must be set before adding to ABR Store...");
    EXPECT_EQ(std::get<std::string>(s["n.txt4.0"].threshold), "ALL_BELOW");
    EXPECT_EQ(std::get<std::string>(s["m.txt4.0"].threshold), "ALL_ABOVE");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file())));
    EXPECT_EQ(error_text([&] { s.add_experiment(std::shared_ptr<ABRExperiment>()); }),
              "RuntimeError: Only a single, or list of multiple, ABRExperiments may be added to the store.");
}

TEST(BankTensor, FirstSamplesOfEveryLevelAsFloat) {
    const std::vector<std::pair<size_t, int64_t>> lengths = {{1000, 256}, {256, 256}, {200, 200}};
    for (const auto& [n, kept] : lengths) {
        auto e = experiment("t.txt", 1.0, {{50, ramp(n, 0.1)}, {70, ramp(n, 0.2)}});
        const at::Tensor t = ABRStore::_waveform_mat_from_experiment(*e);
        EXPECT_EQ(t.sizes(), (std::vector<int64_t>{1, 1, 2, kept}));
        EXPECT_EQ(t.scalar_type(), at::kFloat);
        EXPECT_EQ(t[0][0][0][kept - 1].item<float>(), static_cast<float>(ramp(n, 0.2)[kept - 1]));  // loudest first
        EXPECT_EQ(t[0][0][1][0].item<float>(), 0.1f);
    }
    auto uneven = experiment("u.txt", 1.0, {{50, ramp(4, 0)}, {70, ramp(5, 0)}});
    EXPECT_EQ(error_text([&] { ABRStore::_waveform_mat_from_experiment(*uneven); }),
              "ValueError: the waveforms of u.txt differ in length");
}

TEST_F(Bank, DamagedOrForeignFilesFailAndStayUntouched) {
    const auto pickled = [](const c10::IValue& v) {
        const std::vector<char> b = torch::jit::pickle_save(v);
        return std::string(b.begin(), b.end());
    };
    const auto entry_with = [](const char* key, c10::IValue value) {
        c10::impl::GenericDict e(c10::StringType::get(), c10::AnyType::get());
        e.insert("waveforms", at::zeros({1, 1, 1, 2}));
        c10::impl::GenericList levels(c10::AnyType::get());
        levels.push_back(int64_t{70});
        e.insert("levels", levels);
        e.insert("threshold", int64_t{70});
        e.insert("frequency", 8.0);
        e.insert("filter_params", c10::impl::GenericDict(c10::StringType::get(), c10::AnyType::get()));
        if (value.isNone()) (void)e.erase(key);
        else e.insert_or_assign(key, value);
        c10::impl::GenericDict all(c10::StringType::get(), c10::AnyType::get());
        all.insert("k8.0", e);
        return all;
    };
    c10::impl::GenericList list(c10::AnyType::get());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"garbage bytes", "not a store file: "},
        {pickled(list), "not a store file: it holds no map of entries"},
        {pickled(entry_with("levels", c10::IValue())), "entry k8.0: it has no 'levels'"},
        {pickled(entry_with("threshold", std::string("MAYBE"))),
         "entry k8.0: the threshold 'MAYBE' is neither a level nor a flag"},
        {pickled(entry_with("waveforms", at::zeros({1, 1, 1, 2}, at::kInt))),
         "entry k8.0: waveforms is not a float32 tensor (its storage is a IntStorage)"},
        {pickled(entry_with("waveforms", at::zeros({1, 1, 3, 2}))), "entry k8.0: levels holds 1 levels for 3 rows"},
        {pickled(entry_with("frequency", std::string("8"))), "entry k8.0: the frequency is not a number"},
    };
    for (const auto& [bytes, message] : cases) {
        {
            QFile f(QString::fromStdString(file()));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        }
        const std::string error = error_text([&] { ABRStore s(folder()); });
        EXPECT_EQ(error.rfind("ValueError: " + file() + ": " + message, 0), 0u) << error;
        EXPECT_EQ(file_bytes(file()), bytes);
    }
    // What the tensor library writes for views, a stride of 0 and columns
    // apart after an offset, loads as the views read.
    const at::Tensor row = at::arange(4, at::kFloat).view({1, 1, 1, 4});
    for (const at::Tensor& view : {row.narrow(3, 0, 1).expand({1, 1, 1, 3}), row.as_strided({1, 1, 1, 2}, {4, 4, 4, 2}, 1)}) {
        const std::string bytes = pickled(entry_with("waveforms", view));
        QFile f(QString::fromStdString(file()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        f.close();
        const ABRStore s(folder());
        EXPECT_TRUE(s.items().at("k8.0").waveforms.equal(view)) << view.strides();
    }
}

TEST_F(Bank, FailedSaveRaisesAndKeepsTheMap) {
    ABRStore s(folder());
    s.add_experiment(experiment("a.txt", 8.0, {{70, {1, 2}}}, 70.0));
    const std::string before = file_bytes(file());
    // A directory where the file should go: the save cannot replace it.
    QFile::remove(QString::fromStdString(file()));
    QDir(dir.path()).mkdir("trace_bank.trch");
    const std::string error = error_text([&] { s.add_experiment(experiment("b.txt", 8.0, {{70, {1, 2}}}, 70.0)); });
    EXPECT_EQ(error, "RuntimeError: cannot write " + file() + ": the store file there now cannot be read, so it is "
                     "left as it is (cannot read " + file() + ": it is a directory, not a regular file)");
    EXPECT_TRUE(QFileInfo(QString::fromStdString(file())).isDir());
    EXPECT_EQ(s.size(), 2u);  // the entry is in memory, unsaved
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_EQ(error_text([&] { s.save_as(dir.filePath("plain/y.trch").toStdString()); })
                  .rfind("RuntimeError: cannot write " + dir.filePath("plain/y.trch").toStdString() + ": ", 0),
              0u);
    EXPECT_EQ(error_text([&] { ABRStore again(folder()); }),
              "RuntimeError: cannot read " + file() + ": it is a directory, not a regular file");
}

TEST_F(Bank, InteropWithTheTensorLibrarysPythonSide) {
    const std::string data = std::getenv("TARNEL_TEST_DATA") ? std::getenv("TARNEL_TEST_DATA") : "tests/data";
    const std::string folder_of_files = data + "/abr/store";
    const auto exps = interop_experiments();

    // Written by python3-torch's torch.save.
    QFile::copy(QString::fromStdString(folder_of_files + "/python_store.trch"), QString::fromStdString(file()));
    const ABRStore from_python(folder());
    EXPECT_EQ(from_python.keys(), (std::vector<std::string>{"rec/ABR-3.txt16.0", "rec/ABR-3.txt8.0", "rec/ABR-4.txt22.65"}));
    for (const auto& e : exps) expect_entry_of(from_python.items().at(ABRStore::entry_key(*e)), *e);
    // Loaded values save again, and read back the same.
    ABRStore(folder()).save_as(dir.filePath("again/trace_bank.trch").toStdString());
    const ABRStore again(dir.filePath("again").toStdString());
    for (const auto& e : exps) expect_entry_of(again.items().at(ABRStore::entry_key(*e)), *e);

    // A one-item map and list, which Python writes with SETITEM and APPEND.
    QDir().mkpath(dir.filePath("one"));
    QFile::copy(QString::fromStdString(folder_of_files + "/python_one_item.trch"), dir.filePath("one/trace_bank.trch"));
    const ABRStore one(dir.filePath("one").toStdString());
    ASSERT_EQ(one.size(), 1u);
    const auto r1 = ramp(3, 0.25);
    expect_entry_of(one.items().at("rec/one.txt8.0"), *experiment("rec/one.txt", 8.0, {{70, r1}}, 70.0));

    // Ours, as committed after python3-torch read it back (make_store.py).
    ABRStore ours(dir.filePath("ours").toStdString());
    ours.add_experiment(exps);
    if (std::getenv("TARNEL_WRITE_STORE_INTEROP")) ours.save_as(folder_of_files + "/tarnel_store.trch");
    QDir().mkpath(dir.filePath("committed"));
    QFile::copy(QString::fromStdString(folder_of_files + "/tarnel_store.trch"), dir.filePath("committed/trace_bank.trch"));
    const ABRStore committed(dir.filePath("committed").toStdString());
    ASSERT_EQ(committed.size(), 3u);
    for (const auto& e : exps) expect_entry_of(committed.items().at(ABRStore::entry_key(*e)), *e);
}

// The store file holds what the tensor library's generic-value save writes
// for the map, byte for byte: the committed file is its save of the same
// entries.
TEST_F(Bank, TheFileIsTheTensorLibrarysArchiveOfItsMap) {
    const std::string data = std::getenv("TARNEL_TEST_DATA") ? std::getenv("TARNEL_TEST_DATA") : "tests/data";
    ABRStore(folder()).add_experiment(interop_experiments());
    EXPECT_EQ(file_bytes(file()), file_bytes(data + "/abr/store/tarnel_store.trch"));
}

// The entry of an experiment as the store would write it, unchecked: what a
// store of another program could hold.
std::string unchecked_store(const ABRExperiment& e) {
    c10::impl::GenericList levels(c10::AnyType::get());
    for (double l : e.get_levels()) levels.push_back(l);
    c10::impl::GenericDict filter(c10::StringType::get(), c10::AnyType::get());
    if (const auto& f = e.get_filter_params()) {
        filter.insert("f0", f->f0);
        filter.insert("f1", f->f1);
        filter.insert("order", static_cast<int64_t>(f->order));
    }
    c10::impl::GenericDict entry(c10::StringType::get(), c10::AnyType::get());
    entry.insert("waveforms", ABRStore::_waveform_mat_from_experiment(e));
    entry.insert("levels", levels);
    const ExperimentThreshold thr = e.get_threshold();
    if (const auto* text = std::get_if<std::string>(&thr)) entry.insert("threshold", *text);
    else entry.insert("threshold", std::get<double>(thr));
    entry.insert("frequency", e.get_frequency());
    entry.insert("filter_params", filter);
    c10::impl::GenericDict all(c10::StringType::get(), c10::AnyType::get());
    all.insert(ABRStore::entry_key(e), entry);
    const std::vector<char> bytes = torch::jit::pickle_save(all);
    return std::string(bytes.begin(), bytes.end());
}

void write_file(const std::string& path, const std::string& bytes) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// One rule for storing and loading: whatever the loader refuses, Store
// refuses first, with the loader's own words naming the field, and writes
// nothing; so a store never holds what the next start would move aside.
TEST_F(Bank, StoreRefusesEveryEntryTheLoaderRefuses) {
    const double nan = std::nan(""), inf = HUGE_VAL;
    const auto above = [](std::shared_ptr<ABRExperiment> e) {
        e->set_all_above_thr();
        return e;
    };
    // Experiments without waveforms take any band-pass setting.
    const auto filtered = [&](double f0, double f1, int order) {
        auto e = above(experiment("f.txt", 8.0, {}));
        e->set_filter_params(f0, f1, order);
        return e;
    };
    // A QMV recording whose samples are written "nan" or "inf".
    const auto recorded = [](double sample) {
        qmv_fixture::Recording r;
        r.levels = {90, 70};
        r.columns = {{1, sample}, {2, 3}};
        auto e = trace_reader::parse_abr_text(qmv_fixture::text(r), "q.txt")[0];
        e->get_waveforms()[0]->set_as_threshold();
        return e;
    };
    const struct {
        const char* what;
        std::shared_ptr<ABRExperiment> experiment;
        std::string message;
        std::string loaded = "";  // the loader's words when they differ: what a store of another program holds
    } cases[] = {
        {"a QMV sample written nan", recorded(nan), "entry q.txt16.0: waveforms holds a value that is not finite (nan)"},
        {"a QMV sample written inf", recorded(inf), "entry q.txt16.0: waveforms holds a value that is not finite (inf)"},
        {"a NaN sample", experiment("a.txt", 8.0, {{70, {nan, 1}}}, 70.0),
         "entry a.txt8.0: waveforms holds a value that is not finite (nan)"},
        {"an infinite sample", experiment("a.txt", 8.0, {{70, {1, -inf}}}, 70.0),
         "entry a.txt8.0: waveforms holds a value that is not finite (-inf)"},
        {"a sample beyond float32", experiment("a.txt", 8.0, {{70, {1e39}}}, 70.0),
         "entry a.txt8.0: waveforms holds a value beyond float32 (1e+39)",
         "entry a.txt8.0: waveforms holds a value that is not finite (inf)"},
        {"a sample just beyond float32", experiment("a.txt", 8.0, {{70, {1, -3.5e38}}}, 70.0),
         "entry a.txt8.0: waveforms holds a value beyond float32 (-3.5e+38)",
         "entry a.txt8.0: waveforms holds a value that is not finite (-inf)"},
        {"an infinite threshold level", experiment("a.txt", 8.0, {{inf, {1}}, {70, {2}}}, inf),
         "entry a.txt8.0: a level is inf, not a finite number"},
        {"a NaN level", above(experiment("a.txt", 8.0, {{nan, {1}}})), "entry a.txt8.0: a level is nan, not a finite number"},
        {"a NaN frequency", experiment("a.txt", nan, {{70, {1}}}, 70.0),
         "entry a.txtnan: the frequency is nan, not a finite number"},
        {"an infinite frequency", experiment("a.txt", inf, {{70, {1}}}, 70.0),
         "entry a.txtinf: the frequency is inf, not a finite number"},
        {"a path that is not UTF-8", experiment("\xff.txt", 8.0, {{70, {1}}}, 70.0),
         "entry \xff.txt8.0: its key is not UTF-8 text"},
        {"a band from 0 Hz", filtered(0, 3000, 2), "entry f.txt8.0: the filter's band 0.0 to 3000.0 Hz is not 0 < f0 < f1"},
        {"a NaN cut-off", filtered(nan, 3000, 2), "entry f.txt8.0: the filter's f0 is nan, not a finite number"},
        {"order 21", filtered(300, 3000, 21), "entry f.txt8.0: the filter's order is not a whole number from 1 to 20"},
    };
    const std::string good = (ABRStore(folder()).add_experiment(experiment("g.txt", 8.0, {{70, {1}}}, 70.0)), file_bytes(file()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ABRStore s(folder());
        EXPECT_EQ(error_text([&] { s.add_experiment(c.experiment); }), "ValueError: " + c.message);
        EXPECT_EQ(s.size(), 1u);
        EXPECT_EQ(file_bytes(file()), good);

        QTemporaryDir other;
        write_file(other.filePath("trace_bank.trch").toStdString(), unchecked_store(*c.experiment));
        EXPECT_EQ(error_text([&] { ABRStore loaded(other.path().toStdString()); }),
                  "ValueError: " + other.filePath("trace_bank.trch").toStdString() + ": " +
                      (c.loaded.empty() ? c.message : c.loaded));
    }
    // An entry changed in place after it was stored is not written either.
    ABRStore s(folder());
    s["g.txt8.0"].frequency = nan;
    EXPECT_EQ(error_text([&] { s.save(); }),
              "RuntimeError: cannot write " + file() + ": entry g.txt8.0: the frequency is nan, not a finite number");
    EXPECT_EQ(file_bytes(file()), good);
}

// Several stores of one file, in one program or in several: every save adds
// to what the file holds now, an entry replaced in one is not put back by
// another's old copy, and a file that cannot be read now is left alone.
TEST_F(Bank, EverySaveAddsToWhatTheFileHoldsNow) {
    const auto exps = interop_experiments();
    ABRStore(folder()).add_experiment(exps);
    ABRStore first(folder()), second(folder());
    first.add_experiment(experiment("x.txt", 8.0, {{70, {1}}}, 70.0));
    auto replaced = experiment("rec/ABR-3.txt", 16.0, {{50, {9}}}, 50.0);
    first.add_experiment(replaced);
    second.add_experiment(experiment("y.txt", 8.0, {{70, {2}}}, 70.0));
    const std::vector<std::string> all = {"rec/ABR-3.txt16.0", "rec/ABR-3.txt8.0", "rec/ABR-4.txt22.65", "x.txt8.0", "y.txt8.0"};
    EXPECT_EQ(ABRStore(folder()).keys(), all);
    EXPECT_EQ(second.keys(), all);  // the store holds what it wrote
    expect_entry_of(second["rec/ABR-3.txt16.0"], *replaced);
    expect_entry_of(ABRStore(folder())["rec/ABR-3.txt16.0"], *replaced);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"trace_bank.trch"});  // the lock file is gone

    // Entries the file lost since they were read are written again.
    QFile::remove(QString::fromStdString(file()));
    first.save();
    EXPECT_EQ(ABRStore(folder()).keys(), (std::vector<std::string>{"rec/ABR-3.txt16.0", "rec/ABR-3.txt8.0",
                                                                   "rec/ABR-4.txt22.65", "x.txt8.0"}));

    write_file(file(), "damaged");
    EXPECT_EQ(error_text([&] { second.add_experiment(experiment("z.txt", 8.0, {{70, {3}}}, 70.0)); }).rfind(
                  "RuntimeError: cannot write " + file() + ": the store file there now cannot be read, so it is left "
                  "as it is (" + file() + ": not a store file: ",
                  0),
              0u);
    EXPECT_EQ(file_bytes(file()), "damaged");
    EXPECT_TRUE(second.items().contains("z.txt8.0"));  // kept for a later save
}

// Two programs that opened one store of three entries store ten entries
// each, their saves interleaved: the store holds all twenty-three.
TEST_F(Bank, TwoProgramsStoringToOneStoreLoseNoEntry) {
    ABRStore(folder()).add_experiment(interop_experiments());
    const QString writer = test_program("store_writer");
    QProcess a, b;
    for (const auto& [p, prefix] : {std::pair{&a, "a"}, std::pair{&b, "b"}}) {
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(writer, {dir.path(), prefix, "10"});
    }
    for (QProcess* p : {&a, &b}) {
        ASSERT_TRUE(p->waitForReadyRead(60000)) << p->errorString().toStdString();
        EXPECT_EQ(p->readLine().trimmed().toStdString(), "ready 3");
    }
    for (QProcess* p : {&a, &b}) {
        p->write("go\n");
        p->closeWriteChannel();
    }
    for (QProcess* p : {&a, &b}) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }
    const ABRStore after(folder());
    EXPECT_EQ(after.size(), 23u);
    for (const char* prefix : {"a", "b"})
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(after.items().contains(std::string(prefix) + "-" + std::to_string(i) + ".txt8.0")) << prefix << i;
}

// A save cut short by a full disk says so as the other saves do, and the
// store file and the map stay as they were.
TEST_F(Bank, ASaveOnAFullDiskSaysSoAndKeepsTheFile) {
    ABRStore s(folder());
    s.add_experiment(interop_experiments());
    const std::string before = file_bytes(file());
    std::vector<Wave> levels;
    for (int l = 0; l < 50; ++l) levels.push_back({100.0 - l, ramp(256, l)});
    const auto large = experiment("large.txt", 8.0, levels, 80.0);
    std::string error;
    {
        tarnel::test_support::FileSizeLimit limit(before.size() + 1000);
        error = error_text([&] { s.add_experiment(large); });
    }
    EXPECT_EQ(error.rfind("RuntimeError: cannot write " + file() + ": the disk is full or the file is too large: wrote " +
                              std::to_string(before.size() + 1000) + " of ",
                          0),
              0u)
        << error;
    EXPECT_EQ(file_bytes(file()), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"trace_bank.trch"});
    EXPECT_EQ(s.size(), 4u);
    s.save();  // with room again, the entry kept in memory is written
    EXPECT_EQ(ABRStore(folder()).size(), 4u);
}

// Whatever stands in the store's place at start, the window starts at once
// and nothing is waited on: a FIFO, /dev/zero and a directory are not read
// and stay where they are, with Store off; a file larger than any store is
// refused by its size and one without an end record after reading its end
// alone, and those are kept aside for an empty store.
TEST_F(Bank, AtStartOnlyARegularFileOfAStoresSizeIsRead) {
    const auto sparse = [&](std::int64_t size) {
        QFile f(QString::fromStdString(file()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));  // nothing written
    };
    const struct {
        const char* what;
        std::function<void()> make;
        bool moved;  // set aside for an empty store, or left in place with Store off
        std::string why;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, false, "it is a FIFO, not a regular file"},
        {"a link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", file().c_str()), 0); }, false,
         "it is a character device, not a regular file"},
        {"a directory", [&] { ASSERT_TRUE(QDir(dir.path()).mkdir("trace_bank.trch")); }, false,
         "it is a directory, not a regular file"},
        {"1 GB of zeros", [&] { sparse(std::int64_t{1} << 30); }, true,
         "it holds 1073741824 bytes, more than the 536870912 bytes that a store can hold"},
        {"400 MB of zeros", [&] { sparse(400 << 20); }, true,
         "not a store file: it is not a zip archive (it has no end record)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        const QFileInfo made_info(QString::fromStdString(file()));
        const bool made_link = made_info.isSymLink();
        const qint64 made_size = made_info.size();
        const OpenedStore opened = open_store_at_start(folder());
        EXPECT_NE(opened.notice.find(c.why), std::string::npos) << opened.notice;
        const QStringList aside = QDir(dir.path()).entryList({"trace_bank.trch.damaged-*"}, QDir::AllEntries | QDir::System);
        if (!c.moved) {
            EXPECT_FALSE(opened.store);
            EXPECT_TRUE(aside.isEmpty());
            EXPECT_EQ(opened.notice, "The ABR store could not be read, so Store is turned off and the store file is "
                                     "left as it is; it is opened again at the next start. Why: cannot read " +
                                         file() + ": " + c.why);
            EXPECT_EQ(QFileInfo(QString::fromStdString(file())).isSymLink(), made_link);
            QFile::remove(QString::fromStdString(file()));
            QDir(dir.path()).rmdir("trace_bank.trch");
            continue;
        }
        ASSERT_TRUE(opened.store);
        EXPECT_EQ(opened.store->size(), 0u);
        ASSERT_EQ(aside.size(), 1);
        const QFileInfo kept(dir.filePath(aside[0]));
        EXPECT_EQ(kept.size(), made_size);
        opened.store->add_experiment(experiment("a.txt", 8.0, {{70, {1, 2}}}, 70.0));
        EXPECT_EQ(ABRStore(folder()).size(), 1u);
        QFile::remove(kept.filePath());
        QFile::remove(QString::fromStdString(file()));
    }
}

// A store that cannot be read for a passing reason (its permissions here,
// the file's or those of its folder, which cannot be read or searched) is
// no fault of its content: it stays where it is, unwritten, Store is off and
// says why, and once it can be read it opens whole. Another program opens
// it, as another user where root runs the test (root reads any file).
TEST_F(Bank, AtStartAStoreThatCannotBeReadNowStaysWhereItIs) {
    ABRStore(folder()).add_experiment(interop_experiments());
    const std::string bytes = file_bytes(file());
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        mode_t folder, file;
    } cases[] = {
        {"a file this user may not read", 0755, root ? mode_t{0600} : mode_t{0}},
        {"a folder this user may neither read nor search", 0, 0644},
        {"a folder this user may read but not search", 0644, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chmod(file().c_str(), c.file), 0);
        ASSERT_EQ(::chmod(dir.path().toUtf8().constData(), c.folder), 0);
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(test_program("store_writer"), {"open-as", QString::number(root ? 65534 : ::geteuid()), dir.path()});
        ASSERT_TRUE(p.waitForFinished(120000));
        ASSERT_EQ(p.exitCode(), 0);
        const std::string said = p.readAllStandardOutput().toStdString();
        ASSERT_EQ(::chmod(dir.path().toUtf8().constData(), 0755), 0);
        EXPECT_NE(said.find("no store\nThe ABR store could not be read, so Store is turned off and the store file is "
                            "left as it is; it is opened again at the next start. Why: cannot read " + file() +
                            ": Permission denied\n"),
                  std::string::npos)
            << said;
        EXPECT_EQ(file_bytes(file()), bytes);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{"trace_bank.trch"});

        // Readable again: the next start opens it whole, as it was.
        ASSERT_EQ(::chmod(file().c_str(), 0644), 0);
        const OpenedStore later = open_store_at_start(folder());
        ASSERT_TRUE(later.store);
        EXPECT_EQ(later.notice, "");
        const auto exps = interop_experiments();
        ASSERT_EQ(later.store->size(), exps.size());
        for (const auto& e : exps) expect_entry_of(later.store->items().at(ABRStore::entry_key(*e)), *e);
    }
}

// On a disk with no room left a Store fails at once saying so, whether the
// lock file or the new store file finds no room, and the store file stays
// as it was; with room again the same store stores. A small tmpfs is the
// disk, where mounting one is permitted.
TEST_F(Bank, AStoreOnAFullDiskSaysWhyAtOnce) {
    const QString disk = dir.filePath("disk");
    ASSERT_TRUE(QDir().mkdir(disk));
    if (::mount("tmpfs", disk.toUtf8().constData(), "tmpfs", 0, "size=128k") != 0)
        GTEST_SKIP() << "a full disk needs a small tmpfs, and mounting one is not permitted here ("
                     << std::strerror(errno) << ")";
    struct Unmount {
        QString at;
        ~Unmount() { ::umount2(at.toUtf8().constData(), MNT_DETACH); }
    } unmount{disk};
    const std::string store_file = disk.toStdString() + "/trace_bank.trch";
    ABRStore s(disk.toStdString());
    s._lock_wait = never;
    s.add_experiment(interop_experiments());
    const std::string before = file_bytes(store_file);
    std::vector<Wave> levels;
    for (int l = 0; l < 50; ++l) levels.push_back({100.0 - l, ramp(256, l)});
    const auto large = experiment("large.txt", 8.0, levels, 80.0);
    const struct {
        const char* what;
        std::int64_t room;  // bytes left free
        std::string why;
    } cases[] = {
        {"no room for the lock file", 0,
         "cannot write " + store_file + ": its lock file " + store_file + ".lock cannot be made: No space left on device"},
        {"room for the lock file and a page of the new file", 8192,
         "cannot write " + store_file + ": No space left on device: wrote 4096 of "},
    };
    const QString filler = disk + "/filler";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Every page of the disk taken, then the room given back.
            const int fd = ::open(filler.toUtf8().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            const std::string block(4096, 'x');
            off_t size = 0;
            for (ssize_t wrote; (wrote = ::write(fd, block.data(), block.size())) > 0;) size += wrote;
            EXPECT_EQ(errno, ENOSPC);
            EXPECT_EQ(::ftruncate(fd, std::max<off_t>(0, size - c.room)), 0);
            ::close(fd);
        }
        const std::string error = error_text([&] { s.store_experiment(large); });
        EXPECT_EQ(error.rfind("RuntimeError: " + c.why, 0), 0u) << error;
        EXPECT_EQ(file_bytes(store_file), before);
        EXPECT_EQ(QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  (QStringList{"filler", "trace_bank.trch"}));
        EXPECT_EQ(s.size(), 3u);
        ASSERT_TRUE(QFile::remove(filler));
    }
    EXPECT_FALSE(s.store_experiment(large));
    EXPECT_EQ(ABRStore(disk.toStdString()).size(), 4u);
}

// A store written in the store's own steps by python3-torch, whose tensors
// keep the first 256 samples of longer rows (views of them), opens at start
// with every value, where it was; Store then adds to it.
TEST_F(Bank, AtStartAPythonStoreOfViewsOpensWhole) {
    const std::string data = std::getenv("TARNEL_TEST_DATA") ? std::getenv("TARNEL_TEST_DATA") : "tests/data";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(data + "/abr/store/python_views.trch"), QString::fromStdString(file())));
    const OpenedStore opened = open_store_at_start(folder());
    ASSERT_TRUE(opened.store);
    EXPECT_EQ(opened.notice, "");
    EXPECT_TRUE(QDir(dir.path()).entryList({"trace_bank.trch.damaged-*"}, QDir::AllEntries).isEmpty());
    auto exps = view_experiments();
    EXPECT_EQ(opened.store->keys(),
              (std::vector<std::string>{"rec/ABR-5.txt16.0", "rec/vault.h58000.0", "rec/vault.h516000.0"}));
    for (const auto& e : exps) expect_entry_of(opened.store->items().at(ABRStore::entry_key(*e)), *e);
    const auto added = experiment("rec/ABR-6.txt", 8.0, {{70, ramp(300, 1.0)}}, 70.0);
    EXPECT_FALSE(opened.store->store_experiment(added));
    exps.push_back(added);
    const ABRStore again(folder());
    ASSERT_EQ(again.size(), exps.size());
    for (const auto& e : exps) expect_entry_of(again.items().at(ABRStore::entry_key(*e)), *e);
}

// A store that cannot be read is kept under a name of its own, never
// overwritten, and the workbench gets an empty store and words for the user.
TEST_F(Bank, AtStartAStoreThatCannotBeReadIsMovedAside) {
    const QStringList aside_pattern{"trace_bank.trch.damaged-*"};
    for (const auto& d : store_bytes::damaged_stores()) {
        {
            QFile f(QString::fromStdString(file()));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(d.bytes.data(), static_cast<qint64>(d.bytes.size()));
        }
        const OpenedStore opened = open_store_at_start(folder());
        ASSERT_TRUE(opened.store) << d.what;
        EXPECT_EQ(opened.store->size(), 0u);
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file())));
        const QStringList aside = QDir(dir.path()).entryList(aside_pattern, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << d.what;
        EXPECT_TRUE(QRegularExpression("^trace_bank\\.trch\\.damaged-\\d{8}-\\d{6}$").match(aside[0]).hasMatch())
            << aside[0].toStdString();
        const std::string kept = dir.filePath(aside[0]).toStdString();
        EXPECT_EQ(file_bytes(kept), d.bytes) << d.what;
        EXPECT_NE(opened.notice.find("The ABR store could not be read, so the ABR workbench starts with an empty "
                                     "store. The file was kept as " + kept + ". Why it was refused: " + file() + ": "),
                  std::string::npos)
            << opened.notice;
        EXPECT_NE(opened.notice.find(d.message), std::string::npos) << opened.notice;
        QFile::remove(QString::fromStdString(kept));
    }

    // Two refusals within one second keep both files.
    for (int i = 0; i < 2; ++i) {
        QFile f(QString::fromStdString(file()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("damaged");
        f.close();
        EXPECT_TRUE(open_store_at_start(folder()).store);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(aside_pattern, QDir::Files).size(), 2);

    // A readable store and a missing one open silently.
    ABRStore(folder()).add_experiment(experiment("a.txt", 8.0, {{70, {1, 2}}}, 70.0));
    const OpenedStore readable = open_store_at_start(folder());
    EXPECT_EQ(readable.store->size(), 1u);
    EXPECT_EQ(readable.notice, "");
    const OpenedStore none = open_store_at_start(dir.filePath("elsewhere").toStdString());
    EXPECT_EQ(none.store->size(), 0u);
    EXPECT_EQ(none.notice, "");
}

// Recordings whose stored bytes hold those of a zip end record ("PK\5\6"):
// each is stored, the store loads again at the next start, and another
// window's Store still works.
TEST(BankEndRecordBytes, RecordingsHoldingThemStoreAndLoad) {
    QTemporaryDir files;
    const auto hdf5 = [&](const char* name, double level, double hertz) {
        hdf5_fixture::Recording r;
        r.levels = {level, 60};
        r.frequencies = {hertz, hertz};
        const std::string path = files.filePath(name).toStdString();
        hdf5_fixture::write(path, r);
        auto e = vault_reader::load(path).at(0);
        e->set_all_above_thr();
        return e;
    };
    qmv_fixture::Recording q;
    q.levels = {90, 70};
    q.columns = {{1, 2}, {3, 4}};
    q.freq_line = "FREQ: 16.313644708599895";
    const auto qmv = trace_reader::parse_abr_text(qmv_fixture::text(q), "q.txt").at(0);
    qmv->get_waveforms()[0]->set_as_threshold();
    const float end_bytes = std::bit_cast<float>(std::uint32_t{0x06054b50});  // 2.507e-35
    const std::pair<const char*, std::shared_ptr<ABRExperiment>> recordings[] = {
        {"a sample of 2.507e-35", experiment("s.txt", 8.0, {{70, {1, end_bytes}}}, 70.0)},
        {"a QMV frequency of 16.313644708599895 kHz", qmv},
        {"an HDF5 frequency of 16032.586090803146 Hz", hdf5("f.h5", 70, 16032.586090803146)},
        {"an HDF5 level of 101010256", hdf5("l.h5", 101010256, 8000)},
        {"a file name holding them", experiment("rec/PK\x05\x06.txt", 8.0, {{70, {1}}}, 70.0)},
    };
    for (const auto& [what, e] : recordings) {
        SCOPED_TRACE(what);
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        ABRStore first(folder), second(folder);
        EXPECT_FALSE(first.store_experiment(e));
        const std::string bytes = file_bytes(dir.filePath("trace_bank.trch").toStdString());
        ASSERT_NE(bytes.find("PK\x05\x06"), bytes.rfind("PK\x05\x06"));  // the recording's, and the end record
        EXPECT_FALSE(second.store_experiment(experiment("other.txt", 8.0, {{70, {1}}}, 70.0)));
        const OpenedStore opened = open_store_at_start(folder);
        EXPECT_EQ(opened.notice, "");
        ASSERT_EQ(opened.store->size(), 2u);
        expect_entry_of(opened.store->items().at(ABRStore::entry_key(*e)), *e);
    }
}

// Everything a store holds, bit for bit, as text.
std::string described(const ABRStore& s) {
    std::ostringstream out;
    const auto bits = [&](double v) { out << ' ' << std::bit_cast<std::uint64_t>(v); };
    for (const auto& [key, e] : s.items()) {
        const at::Tensor flat = e.waveforms.contiguous();
        out << key << ' ' << e.waveforms.sizes() << " samples";
        for (std::int64_t i = 0; i < flat.numel(); ++i) out << ' ' << std::bit_cast<std::uint32_t>(flat.data_ptr<float>()[i]);
        out << " levels";
        for (double l : e.levels) bits(l);
        out << " threshold";
        if (const auto* flag = std::get_if<std::string>(&e.threshold)) out << ' ' << *flag;
        else bits(std::get<double>(e.threshold));
        out << " frequency";
        bits(e.frequency);
        if (e.filter_params) {
            out << " filter";
            bits(e.filter_params->f0);
            bits(e.filter_params->f1);
            out << ' ' << e.filter_params->order;
        }
        out << '\n';
    }
    return out.str();
}

// A save keeps the store's own entry wherever the file holds the same one:
// after any sequence of Stores and saves by several windows, opened anew now
// and then, the file and the window that saved hold exactly what the file
// held before, with the new entry in its place.
TEST_F(Bank, AfterEverySaveTheStoreHoldsWhatAFreshLoadGives) {
    const unsigned seed = tarnel::testing::seed_of_run("TARNEL_TEST_SEED");
    SCOPED_TRACE(testing::Message() << "again with TARNEL_TEST_SEED=" << seed);
    std::mt19937 rng(seed);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<std::unique_ptr<ABRStore>> windows;
    for (int i = 0; i < 3; ++i) windows.push_back(std::make_unique<ABRStore>(folder()));
    for (int step = 0; step < 150; ++step) {
        ABRStore& w = *windows[static_cast<std::size_t>(pick(3))];
        const int what = pick(10);
        if (what == 0) {
            windows[static_cast<std::size_t>(pick(3))] = std::make_unique<ABRStore>(folder());
            continue;
        }
        ABRStore expected(folder());
        if (what == 1) {
            w.save();
        } else {
            const int levels = 1 + pick(3), samples = 1 + pick(4);
            std::vector<Wave> waves;
            for (int l = 0; l < levels; ++l) {
                std::vector<double> data;
                for (int k = 0; k < samples; ++k) data.push_back(pick(5) - 2.0);
                waves.push_back({90.0 - 10 * l, data});
            }
            auto e = experiment("r" + std::to_string(pick(5)) + ".txt", pick(2) ? 8.0 : 16.0, waves, 90.0 - 10 * pick(levels));
            if (pick(4) == 0) e->set_filter_params(300.0, 3000.0 + pick(3), 2);
            w.store_experiment(e);
            expected.add_experiment(e, false);
        }
        ASSERT_EQ(described(w), described(expected)) << "step " << step;
        ASSERT_EQ(described(ABRStore(folder())), described(expected)) << "step " << step;
    }
}

// Store writes no file that its own reader refuses or reads as other
// entries: the new bytes are read back first, and the store file stays.
TEST_F(Bank, NewBytesThatDoNotReadBackAreNeverWritten) {
    ABRStore(folder()).add_experiment(experiment("a.txt", 8.0, {{70, {1, 2}}}, 70.0));
    const std::string before = file_bytes(file());
    const struct {
        const char* what;
        std::function<void(std::vector<char>&)> damage;
        std::string why;
    } cases[] = {
        {"a changed byte in a key",
         [](std::vector<char>& b) { *std::search(b.begin(), b.end(), "b.txt", "b.txt" + 5) = 'c'; },
         "the record archive/data.pkl is damaged: its checksum does not match"},
        {"an end record in its comment",
         [](std::vector<char>& b) {
             const std::string commented = store_bytes::with_comment(std::string(b.begin(), b.end()), "PK\x05\x06");
             b.assign(commented.begin(), commented.end());
         },
         "has an end record whose comment holds the bytes of another"},
        {"the bytes of the store as it was", [&](std::vector<char>& b) { b.assign(before.begin(), before.end()); },
         "the new file holds 1 entries, not 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ABRStore s(folder());
        s._before_read_back = c.damage;
        const std::string error = error_text([&] { s.store_experiment(experiment("b.txt", 8.0, {{70, {3, 4}}}, 70.0)); });
        EXPECT_EQ(error.rfind("RuntimeError: cannot write " + file() +
                                  ": the new store file did not read back as it was written, so it did not replace "
                                  "the store file (",
                              0),
                  0u)
            << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_EQ(file_bytes(file()), before);
        EXPECT_EQ(s.keys(), std::vector<std::string>{"a.txt8.0"});
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"trace_bank.trch"});
    }
}

// A lock file that is no lock file is told at once, saying what stands
// there and where; the store and its file stay as they were.
TEST_F(Bank, ALockFileThatIsNoLockFileIsToldAtOnce) {
    ABRStore(folder()).add_experiment(experiment("a.txt", 8.0, {{70, {1}}}, 70.0));
    const std::string before = file_bytes(file());
    const std::string lock = file() + ".lock";
    const struct {
        const char* what;
        std::function<void()> make;
        std::string is;
    } cases[] = {
        {"a directory", [&] { ASSERT_TRUE(QDir().mkdir(QString::fromStdString(lock))); }, "a directory"},
        {"a link that leads nowhere", [&] { ASSERT_EQ(::symlink("/nowhere/lock", lock.c_str()), 0); },
         "a link to /nowhere/lock that leads nowhere (No such file or directory)"},
        {"a link to a directory", [&] { ASSERT_EQ(::symlink(folder().c_str(), lock.c_str()), 0); },
         "a link to " + folder() + " (a directory)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        ABRStore s(folder());
        s._lock_wait = never;
        EXPECT_EQ(error_text([&] { s.store_experiment(experiment("b.txt", 8.0, {{70, {1}}}, 70.0)); }),
                  "RuntimeError: cannot write " + file() + ": its lock file " + lock + " is " + c.is +
                      ", not a lock file; remove it, and the store can be saved again");
        EXPECT_EQ(s.size(), 1u);
        EXPECT_EQ(file_bytes(file()), before);
        ASSERT_TRUE(::unlink(lock.c_str()) == 0 || ::rmdir(lock.c_str()) == 0);
    }
}

// A lock file that a program which has ended left is taken over when it
// can be removed; when it cannot (a read-only folder, another user's), that
// is told at once, as is a lock file that cannot be made. Stored as another
// user where root runs the test.
TEST_F(Bank, ALockLeftByAProgramThatEndedIsTakenOverOrToldAtOnce) {
    const auto leave_lock = [](const QString& folder) {
        LockHolder holder(folder);
        EXPECT_TRUE(holder.held);
        const qint64 pid = holder.process.processId();
        holder.kill();
        return pid;
    };
    // Its own is taken over.
    const qint64 ended = leave_lock(dir.path());
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(file()) + ".lock"));
    ABRStore own(folder());
    own._lock_wait = never;
    EXPECT_FALSE(own.store_experiment(experiment("a.txt", 8.0, {{70, {1}}}, 70.0)));
    EXPECT_EQ(ABRStore(folder()).size(), 1u) << "after process " << ended;

    const bool root = ::geteuid() == 0;
    ASSERT_EQ(::chmod(dir.path().toUtf8().constData(), 0755), 0);
    const struct {
        const char* what;
        mode_t mode;
        bool left;         // a lock file left behind
        std::string said;  // after the lock file's path
    } cases[] = {
        {"one in a read-only folder", 0555, true,
         "was left by a program that has ended (process <pid>), and it cannot be removed: the folder <folder> cannot "
         "be changed (Permission denied)"},
        {"another user's in a folder that lets only owners remove files", 01777, true,
         "was left by a program that has ended (process <pid>), and it cannot be removed: it belongs to another user, "
         "and the folder <folder> lets only a file's owner remove it"},
        {"another user's in a folder open to all", 0777, true,
         "was left by a program that has ended (process <pid>), and it cannot be removed: it belongs to another user, "
         "and this user may not open it (Permission denied)"},
        {"none in a read-only folder", 0555, false, "cannot be made: Permission denied"},
    };
    QStringList folders;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        if (c.mode != 0555 && !root) continue;  // a file of another user needs root to make
        const QString folder = dir.filePath(QString("case-%1").arg(folders.size()));
        ASSERT_TRUE(QDir().mkdir(folder));
        const qint64 pid = c.left ? leave_lock(folder) : 0;
        ASSERT_EQ(::chmod(folder.toUtf8().constData(), c.mode), 0);
        std::string said = c.said;
        for (const auto& [name, value] : {std::pair<std::string, std::string>{"<pid>", std::to_string(pid)},
                                          {"<folder>", folder.toStdString()}})
            if (const auto at = said.find(name); at != std::string::npos) said.replace(at, name.size(), value);
        const std::string store = folder.toStdString() + "/trace_bank.trch";
        folders << folder;
        expected.push_back("not stored: cannot write " + store + ": its lock file " + store + ".lock " + said +
                           (c.left ? "; remove it, and the store can be saved again" : ""));
    }
    EXPECT_EQ(stored_as(root ? 65534 : ::geteuid(), folders, never), expected);
    for (const QString& folder : folders) ASSERT_EQ(::chmod(folder.toUtf8().constData(), 0777), 0);
}

// A lock that a live program holds is waited for. A Store that failed on it
// is dropped: it never overwrites, later, the entry of its key that another
// window stored meanwhile; and a Store that replaces another window's entry
// says so.
TEST_F(Bank, AStoreThatFailedOnTheLockIsNeverWrittenLater) {
    ABRStore first(folder()), second(folder());
    first._lock_wait = std::chrono::milliseconds(300);
    {
        LockHolder holder(dir.path());
        ASSERT_TRUE(holder.held);
        EXPECT_EQ(error_text([&] { first.store_experiment(experiment("k.txt", 8.0, {{70, {1}}}, 70.0)); }),
                  "RuntimeError: cannot write " + file() + ": another program (process " +
                      std::to_string(holder.process.processId()) + ") has held its lock file " + file() +
                      ".lock for 0.3 seconds");
        EXPECT_EQ(first.size(), 0u);
        holder.release();
    }
    const auto newer = experiment("k.txt", 8.0, {{70, {2}}}, 70.0);
    EXPECT_FALSE(second.store_experiment(newer));
    EXPECT_FALSE(first.store_experiment(experiment("y.txt", 8.0, {{70, {3}}}, 70.0)));
    expect_entry_of(ABRStore(folder())["k.txt8.0"], *newer);
    expect_entry_of(first["k.txt8.0"], *newer);  // it holds what the file holds

    // Each window replaces the other's entry, and says so.
    ABRStore third(folder());
    const auto latest = experiment("z.txt", 8.0, {{70, {4}}}, 70.0);
    EXPECT_FALSE(first.store_experiment(latest));
    EXPECT_TRUE(third.store_experiment(experiment("z.txt", 8.0, {{70, {5}}}, 70.0)));
    EXPECT_TRUE(first.store_experiment(latest));
    expect_entry_of(ABRStore(folder())["z.txt8.0"], *latest);
}

}  // namespace
