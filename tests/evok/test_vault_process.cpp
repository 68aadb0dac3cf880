#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <cstdlib>
#include <functional>

#include "evok/vault_process.h"
#include "evok/vault_process/vault_wire.h"
#include "evok/vault_file.h"
#include "evok/vault_reader.h"
#include "evok/vault_trials.h"
#include "tests/evok/abr_fixture.h"
#include "tests/evok/hdf5_fixture.h"

namespace {

using abr_fixture::error_text;

class ReaderProcessTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string path(const char* name) { return dir.filePath(name).toStdString(); }
    std::string write_recording(const char* name) {
        hdf5_fixture::Recording r;
        r.frequencies = {8000, 16000, 4000, 8000};
        r.levels = {30, 70, 50, 70};
        r.samples = 900;
        hdf5_fixture::write(path(name), r);
        return path(name);
    }
    // A program built beside the reader.
    static std::string beside_reader(const char* name) {
        const std::string reader = vault_process::reader_path();
        return reader.substr(0, reader.rfind('/') + 1) + name;
    }
};

void expect_same(const std::vector<std::shared_ptr<ABRExperiment>>& a,
                 const std::vector<std::shared_ptr<ABRExperiment>>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i]->get_filepath(), b[i]->get_filepath());
        EXPECT_EQ(a[i]->get_frequency(), b[i]->get_frequency());
        EXPECT_EQ(a[i]->get_sample_rate(), b[i]->get_sample_rate());
        ASSERT_EQ(a[i]->size(), b[i]->size());
        for (size_t k = 0; k < a[i]->size(); ++k) {
            const auto& wa = *a[i]->get_waveforms()[k];
            const auto& wb = *b[i]->get_waveforms()[k];
            EXPECT_EQ(wa.level, wb.level);
            EXPECT_EQ(wa.data, wb.data);
            EXPECT_EQ(wa.get_dt(), wb.get_dt());
            EXPECT_EQ(wb.get_parent().get(), b[i].get());
        }
    }
}

TEST_F(ReaderProcessTest, GivesWhatTheReaderGivesInProcess) {
    const std::string file = write_recording("rec.h5");
    vault_process::ReaderProcess reader;
    expect_same(vault_reader::load(file), reader.load(file));
    expect_same(vault_reader::load(file, 2e-3), reader.load(file, 2e-3));

    // Errors come back with their kind and message, and the same process
    // goes on serving.
    const pid_t pid = reader.pid();
    hdf5_fixture::Recording no_waveforms;
    no_waveforms.levels = {60};
    no_waveforms.frequencies = {1};
    no_waveforms.with_waveforms = false;
    hdf5_fixture::write(path("bare.h5"), no_waveforms);
    QFile text(dir.filePath("text.h5"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not hdf5 at all");
    text.close();
    ASSERT_EQ(::mkfifo(path("fifo.h5").c_str(), 0600), 0);
    for (const std::string& bad : {path("bare.h5"), path("text.h5"), path("missing.h5"), path("fifo.h5")})
        EXPECT_EQ(error_text([&] { reader.load(bad); }), error_text([&] { vault_reader::load(bad); })) << bad;
    // What lies there instead of a regular file is said, and never waited on.
    EXPECT_EQ(error_text([&] { reader.load(path("fifo.h5")); }),
              "RuntimeError: cannot read " + path("fifo.h5") + ": it is a FIFO, not a regular file");
    EXPECT_EQ(error_text([&] { reader.load(path("missing.h5")); }),
              "RuntimeError: cannot read " + path("missing.h5") + ": No such file or directory");
    EXPECT_EQ(reader.pid(), pid);
    expect_same(vault_reader::load(file), reader.load(file));
}

TEST_F(ReaderProcessTest, AReaderThatStopsIsReportedAndStartedAgain) {
    const std::string file = write_recording("rec.h5");
    {
        vault_process::ReaderProcess stopping(beside_reader("stopping_vault_reader"));
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(error_text([&] { stopping.load(file); }),
                      "RuntimeError: " + file + ": damaged: the HDF5 library stopped while reading it");
        EXPECT_EQ(stopping.pid(), 0);
    }
    {
        // Only the file's time is short: the reader's start has its own, generous limit.
        vault_process::ReaderProcess hanging(beside_reader("stopping_vault_reader"), {0.3, std::uint64_t{1} << 32});
        EXPECT_EQ(error_text([&] { hanging.load(path("hang.h5")); }),
                  "RuntimeError: " + path("hang.h5") + ": damaged: the HDF5 library did not finish reading it within 0.3 s");
    }
    // A reader that ended between two files is started again for the next.
    vault_process::ReaderProcess reader;
    reader.load(file);
    const pid_t first = reader.pid();
    ASSERT_GT(first, 0);
    ::kill(first, SIGKILL);
    siginfo_t ended{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(first), &ended, WEXITED | WNOWAIT), 0);  // dead, not yet reaped
    expect_same(vault_reader::load(file), reader.load(file));
    EXPECT_NE(reader.pid(), first);

    vault_process::ReaderProcess missing(path("no_such_program"));
    EXPECT_EQ(error_text([&] { missing.load(file); }),
              "RuntimeError: the HDF5 reader program " + path("no_such_program") +
                  " cannot be started: No such file or directory");
}

// The inputs on which libhdf5 itself fails give an error, never a fault in
// the calling process, and the reader serves the next file.
TEST_F(ReaderProcessTest, LibraryFindingsGiveErrors) {
    const char* data = std::getenv("TARNEL_TEST_DATA");
    const QDir findings(QString(data ? data : "tests/data") + "/fuzz/libhdf5_findings");
    const QStringList names = findings.entryList({"*.h5"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty());
    const std::string good = write_recording("good.h5");
    vault_process::ReaderProcess reader;
    for (const QString& name : names) {
        const std::string file = findings.filePath(name).toStdString();
        const std::string error = error_text([&] { reader.load(file); });
        EXPECT_NE(error, "no error") << file;
        EXPECT_GT(error.size(), std::string("RuntimeError: ").size() + file.size() + 2) << file;
        expect_same(vault_reader::load(good), reader.load(good));
    }
}

// Only a fault while reading a file is the file's: a reader killed or
// stopped from outside, one that cannot run and one that ends before it
// took the file say so and name no file.
TEST_F(ReaderProcessTest, FaultsOfTheReaderItselfNameNoFile) {
    const std::string file = write_recording("rec.h5");
    const auto script = [&](const char* name, const char* text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        EXPECT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        return path(name);
    };
    // Ends at once, as a reader whose libraries are missing does.
    const std::string broken = script("broken_reader", "#!/bin/sh\nexit 127\n");
    const std::string stopping = beside_reader("stopping_vault_reader");
    struct Case {
        std::string program, file, error;
    };
    const std::vector<Case> cases = {
        {stopping, path("killed.h5"),
         "RuntimeError: the HDF5 reader was stopped from outside (signal 9 (Killed)) before it had read the file"},
        {broken, file,
         "RuntimeError: the HDF5 reader program " + broken + " could not run: it ended with exit status 127 before it was ready"},
        {stopping, file, "RuntimeError: " + file + ": damaged: the HDF5 library stopped while reading it"},
        // Ready, then ended before it took the file.
        {stopping, path("dies.h5"),
         "RuntimeError: the HDF5 reader failed before it took the file: it ended with signal 6 (Aborted)"},
        // Stopped (SIGSTOP) while reading: the time limit meets it.
        {stopping, path("stopped.h5"),
         "RuntimeError: the HDF5 reader was stopped from outside (signal 19 (Stopped (signal))) and had not read the "
         "file within 2 s"},
    };
    for (const auto& c : cases) {
        vault_process::ReaderProcess reader(c.program, {2.0, std::uint64_t{1} << 32});
        for (int i = 0; i < 2; ++i) EXPECT_EQ(error_text([&] { reader.load(c.file); }), c.error) << c.program;
        EXPECT_EQ(reader.pid(), 0);
    }
    // Never ready: the start has a limit of its own, apart from the file's.
    const std::string silent = script("silent_reader", "#!/bin/sh\nexec sleep 600\n");
    vault_process::Limits limits;
    limits.seconds_to_start = 0.3;
    vault_process::ReaderProcess reader(silent, limits);
    EXPECT_EQ(error_text([&] { reader.load(file); }),
              "RuntimeError: the HDF5 reader program " + silent + " could not run: it was not ready within 0.3 s");
    EXPECT_EQ(reader.pid(), 0);
}

// One ReaderProcess reads one batch: the trials its files keep once they
// are experiments stay within Limits::batch_bytes. A file that would take
// them past it is refused before it is read, saying so, and the reader goes
// on serving; what it refused is not counted.
TEST_F(ReaderProcessTest, ABatchKeepsNoMoreThanItsBound) {
    EXPECT_EQ(vault_process::Limits{}.batch_bytes, 1'000'000'000u);
    const std::string file = write_recording("rec.h5");
    const vault_trials::Trials t = vault_file::read(file, 8.5e-3);
    const std::uint64_t each = vault_trials::kept_bytes(t.trials(), t.samples);
    ASSERT_GT(each, 0u);

    vault_process::Limits limits;
    limits.batch_bytes = 2 * each + each / 2;
    vault_process::ReaderProcess reader(vault_process::reader_path(), limits);
    expect_same(vault_reader::load(file), reader.load(file));
    expect_same(vault_reader::load(file), reader.load(file));
    const pid_t pid = reader.pid();
    for (int i = 0; i < 2; ++i) {
        const std::string error = error_text([&] { reader.load(file); });
        EXPECT_EQ(error.rfind("RuntimeError: " + file + ": not read: its trials would take ", 0), 0u) << error;
        EXPECT_NE(error.find(" in memory, and the recordings read before it in the batch hold "), std::string::npos)
            << error;
        EXPECT_NE(error.find(" that one batch of recordings may hold"), std::string::npos) << error;
    }
    EXPECT_EQ(reader.pid(), pid);

    // A file that alone takes more than a batch may hold.
    limits.batch_bytes = each - 1;
    vault_process::ReaderProcess small(vault_process::reader_path(), limits);
    const std::string error = error_text([&] { small.load(file); });
    EXPECT_NE(error.find(" in memory, more than the "), std::string::npos) << error;
}

TEST(HDF5Signature, FoundWhereHDF5LooksForIt) {
    QTemporaryDir dir;
    const std::string signature("\x89HDF\r\n\x1a\n", 8);
    struct Case {
        const char* name;
        std::string bytes;
        bool hdf5;
    };
    const std::vector<Case> cases = {
        {"at 0", signature + std::string(100, 'x'), true},
        {"at 512", std::string(512, 'x') + signature, true},
        {"at 2048", std::string(2048, '\0') + signature, true},
        {"at 700", std::string(700, 'x') + signature, false},
        {"cut short", signature.substr(0, 5), false},
        {"text", "not hdf5\n", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        const QString p = dir.filePath(c.name);
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes.data(), static_cast<qint64>(c.bytes.size()));
        f.close();
        EXPECT_EQ(vault_process::has_hdf5_signature(p.toStdString()), c.hdf5) << c.name;
    }
    EXPECT_FALSE(vault_process::has_hdf5_signature(dir.filePath("missing").toStdString()));
    EXPECT_FALSE(vault_process::has_hdf5_signature(dir.path().toStdString()));
    // A FIFO without a writer is refused at once, never waited on.
    const std::string fifo = dir.filePath("fifo.txt").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(vault_process::has_hdf5_signature(fifo));
}

// A reply body read from memory, as the program reads it from the channel.
vault_trials::Trials read_body(const std::string& body) {
    size_t at = 0;
    return vault_wire::read_reply(body.size(), [&](char* to, size_t size) {
        ASSERT_LE(at + size, body.size());
        std::memcpy(to, body.data() + at, size);
        at += size;
    });
}

std::string body_of(const vault_trials::Trials& t) {
    return vault_wire::trials_head(t) + std::string(reinterpret_cast<const char*>(t.values.get()), t.value_bytes());
}

TEST(VaultWire, RepliesCarryTrialsAndErrorsWhole) {
    // Trials round trip exactly, in either precision; every cut of a reply
    // and every head that declares other sizes than the body holds are refused.
    for (const size_t bytes : {sizeof(float), sizeof(double)}) {
        vault_trials::Trials t;
        t.fs = 24414.0625;
        t.levels = {30, 70, 50};
        t.frequencies = {22650.0, 8000, 22650.0};
        t.samples = 2;
        t.sample_bytes = bytes;
        t.values = tarnel::zeroed_samples(t.value_bytes());
        for (size_t i = 0; i < 6; ++i) {
            const double v = i == 1 ? -2e-30 : 1.5 * static_cast<double>(i);
            if (bytes == sizeof(float)) reinterpret_cast<float*>(t.values.get())[i] = static_cast<float>(v);
            else reinterpret_cast<double*>(t.values.get())[i] = v;
        }
        const std::string body = body_of(t);
        expect_same(vault_trials::experiments_of(t, "x"), vault_trials::experiments_of(read_body(body), "x"));
        for (size_t cut = 0; cut < body.size(); ++cut)
            EXPECT_EQ(error_text([&] { read_body(body.substr(0, cut)); }),
                      "ValueError: the HDF5 reader process sent a damaged reply")
                << cut;
        EXPECT_EQ(error_text([&] { read_body(body + "!"); }),
                  "ValueError: the HDF5 reader process sent a damaged reply");
        // The counts sit after the status and fs: trials, samples, bytes per sample.
        for (const size_t field : {9, 17, 25})
            for (const std::uint64_t wrong : {0ull, 1ull, 5ull, 12ull, ~0ull}) {
                std::string bad = body;
                std::memcpy(bad.data() + field, &wrong, sizeof wrong);
                EXPECT_EQ(error_text([&] { read_body(bad); }), "ValueError: the HDF5 reader process sent a damaged reply")
                    << field << " " << wrong;
            }
    }
    vault_trials::Trials none;
    none.fs = 1000;
    EXPECT_TRUE(vault_trials::experiments_of(read_body(body_of(none)), "x").empty());

    for (const char* kind : {"ValueError", "KeyError", "RuntimeError", "IndexError"})
        EXPECT_EQ(error_text([&] { read_body(vault_wire::encode_failure(kind, "why")); }), std::string(kind) + ": why");
    EXPECT_EQ(error_text([&] { read_body(vault_wire::encode_failure("Exception", "")); }), "RuntimeError: ");
    const std::string failure = vault_wire::encode_failure("KeyError", "fs");
    for (size_t cut = 0; cut < failure.size(); ++cut)
        EXPECT_EQ(error_text([&] { read_body(failure.substr(0, cut)); }),
                  "ValueError: the HDF5 reader process sent a damaged reply")
            << cut;
    const auto request = vault_wire::decode_request(vault_wire::encode_request({2e-3, {12, 34}, "/a b/c.h5"}));
    EXPECT_EQ(request.abr_window, 2e-3);
    EXPECT_EQ(request.room.held, 12u);
    EXPECT_EQ(request.room.bound, 34u);
    EXPECT_EQ(request.path, "/a b/c.h5");
}

}  // namespace
