/*
 * Writes small HDF5 recordings with the fixture writer, loads them through vault_reader and checks
 * the experiments or the error that come back. A file goes in either by path (load) or as bytes in
 * memory (load_image), and both ways must give the same traces and the same refusals. Failures are
 * compared as one string of error kind and message, with "no error" for a call that returns, so
 * the exact wording is part of what is checked. The scaled() helper recomputes the stored values,
 * so a trace can be tied to the trial it came from. Some damaged inputs are read from the test
 * data directory instead of being written here.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "evok/vault_file.h"
#include "evok/vault_reader.h"
#include "tests/evok/abr_fixture.h"
#include "tests/evok/hdf5_fixture.h"
#include "utils/text_form.h"

namespace {

using abr_fixture::error_text;

// GoogleTest builds a new fixture object for each test, so every test starts with an empty
// directory of its own, which QTemporaryDir removes with the object.
class Vault : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Called without a name it gives the same rec.h5 each time, so a loop that writes to path()
    // replaces the previous case's file, and expected messages can be built from the same call.
    std::string path(const char* name = "rec.h5") { return dir.filePath(name).toStdString(); }
};

// Stored value of trial t, sample s, as the reader hands it out.
double scaled(size_t t, size_t s) { return double(float(t) + float(s) / 1000.0f) * 1e6; }

// Trials are mixed on purpose so that file order differs from the expected order. At 8000 the
// trials 0, 3 and 4 have levels 30, 50 and 70 and must come out as 4, 3, 0; at 4000 the trials 2
// and 5 tie at 50 and must stay 2, 5.
TEST_F(Vault, OneExperimentPerFrequencyAscendingLoudestFirst) {
    hdf5_fixture::Recording r;
    r.frequencies = {8000, 16000, 4000, 8000, 8000, 4000};
    r.levels = {30, 70, 50, 50, 70, 50};
    hdf5_fixture::write(path(), r);
    const auto list = vault_reader::load(path());
    // The loop below indexes list by the position of the expected entry, so a wrong count has to
    // end the test here.
    ASSERT_EQ(list.size(), 3u);
    struct Expect {
        double frequency;
        std::vector<double> levels;
        std::vector<size_t> trials;  // equal levels stay in trial order
    };
    const std::vector<Expect> expect = {
        {4000, {50, 50}, {2, 5}}, {8000, {70, 50, 30}, {4, 3, 0}}, {16000, {70}, {1}}};
    for (size_t i = 0; i < expect.size(); ++i) {
        const auto& e = *list[i];
        EXPECT_EQ(e.get_frequency(), expect[i].frequency);
        EXPECT_EQ(e.get_filepath(), path());
        EXPECT_EQ(e.get_sample_rate(), 10.0);  // microseconds at 100 kHz
        EXPECT_EQ(e.get_levels(), expect[i].levels);
        for (size_t k = 0; k < e.size(); ++k) {
            const auto& w = *e.get_waveforms()[k];
            // Fatal as well, because the next loop reads eight values without a bounds check. The
            // default window of 850 samples is longer than these traces, so nothing is cut off.
            ASSERT_EQ(w.data.size(), 8u);
            // Exact equality works because scaled() does the addition in float and only then
            // widens and multiplies. The whole part names the trial and the thousandths the
            // sample: trial 4, sample 3 is about 4.003, handed out as about 4003000.
            for (size_t s = 0; s < 8; ++s) EXPECT_EQ(w.data[s], scaled(expect[i].trials[k], s));
            // Compares addresses: the waveform must lead back to the very experiment object in the
            // list, not to an equal one.
            EXPECT_EQ(w.get_parent().get(), list[i].get());
            EXPECT_EQ(w.get_dt(), 1.0);
        }
    }
}

// The sample count is window times fs, cut down to a whole number and limited by the trace length.
// 3.7485e-3 s at 100000 gives 374.85, hence 374 and not 375; 1e-3 s at 4000 gives 4 of the 20
// stored samples.
TEST_F(Vault, WindowKeepsTheWholeSamplesOfItsLength) {
    struct Case {
        size_t samples;
        double fs;
        double window;
        size_t kept;
    };
    const std::vector<Case> cases = {
        {1000, 100000, 8.5e-3, 850},   // the default window
        {1000, 100000, 3.7485e-3, 374}, // 374.85 samples
        {200, 100000, 8.5e-3, 200},    // shorter traces are read whole
        {20, 4000, 1e-3, 4},
    };
    for (const auto& c : cases) {
        hdf5_fixture::Recording r;
        r.levels = {60, 40};
        // Equal frequencies put both trials into one experiment, and the levels 60 and 40 make
        // trial 1 the second waveform, which the last check of the loop relies on.
        r.frequencies = {1, 1};
        r.samples = c.samples;
        r.fs = c.fs;
        hdf5_fixture::write(path(), r);
        const auto list = vault_reader::load(path(), c.window);
        ASSERT_EQ(list.size(), 1u);
        for (const auto& w : list[0]->get_waveforms()) EXPECT_EQ(w->data.size(), c.kept) << c.window;
        // The length alone would not show where the window lies. With 374 samples kept, the last
        // value must be that of sample 373 of trial 1, so the window starts at the first sample.
        EXPECT_EQ(list[0]->get_waveforms()[1]->data.back(), scaled(1, c.kept - 1));
    }
    // A recording left at its defaults has no trials to group: it loads as an empty list and is
    // not an error.
    hdf5_fixture::Recording none;
    hdf5_fixture::write(path(), none);
    EXPECT_TRUE(vault_reader::load(path()).empty());
}

TEST_F(Vault, FileImageReadsAsTheFile) {
    hdf5_fixture::Recording r;
    r.levels = {80, 60, 70};
    r.frequencies = {2, 1, 2};
    hdf5_fixture::write(path(), r);
    QFile f(QString::fromStdString(path()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const auto a = vault_reader::load(path());
    // The string_view only points into bytes, so the QByteArray has to outlive the call. The
    // second argument is a label, which comes back as the file path of each experiment.
    const auto b = vault_reader::load_image(std::string_view(bytes.constData(), bytes.size()), "image.h5");
    // The name of a file that exists on disk names the image as well.
    const auto c = vault_reader::load_image(std::string_view(bytes.constData(), bytes.size()), path());
    ASSERT_EQ(c.size(), a.size());
    EXPECT_EQ(c[0]->get_filepath(), path());
    // Frequency 1 sorts first, so entry 0 holds the single level 60 of trial 1.
    EXPECT_EQ(c[0]->get_levels(), a[0]->get_levels());
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(b[i]->get_filepath(), "image.h5");
        EXPECT_EQ(a[i]->get_levels(), b[i]->get_levels());
        for (size_t k = 0; k < a[i]->size(); ++k) EXPECT_EQ(a[i]->get_waveforms()[k]->data, b[i]->get_waveforms()[k]->data);
    }
    EXPECT_TRUE(vault_reader::is_hdf5(path()));
    EXPECT_EQ(error_text([] { vault_reader::load_image("not an hdf5 file", "x.h5"); }), "ValueError: x.h5 is not an HDF5 file");

    // A damaged object header: HDF5's own reason is carried along.
    const char* data = std::getenv("TARNEL_TEST_DATA");
    // Without TARNEL_TEST_DATA the path is relative, so the test then has to run from the
    // directory that contains tests/data; otherwise the open below fails and ends the test.
    QFile damaged(QString(data ? data : "tests/data") + "/fuzz/fuzz_vault_reader/bad_datatype_version.h5");
    ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
    const QByteArray d = damaged.readAll();
    // The text in parentheses is the HDF5 library's own wording, so a library that phrases it
    // differently needs a different expected string here.
    EXPECT_EQ(error_text([&] { vault_reader::load_image(std::string_view(d.constData(), d.size()), "d.h5"); }),
              "ValueError: d.h5: cannot open trial_log (unable to open object: bad version number for datatype message)");

    // Damaged record types: a field a megabyte past the record's end, a
    // record of two gigabytes.
    QFile outside(QString(data ? data : "tests/data") + "/fuzz/fuzz_vault_reader/field_outside_record.h5");
    ASSERT_TRUE(outside.open(QIODevice::ReadOnly));
    const QByteArray o = outside.readAll();
    EXPECT_EQ(error_text([&] { vault_reader::load_image(std::string_view(o.constData(), o.size()), "o.h5"); }),
              "ValueError: o.h5: trial_log field level lies outside its record");
    QFile huge(QString(data ? data : "tests/data") + "/fuzz/fuzz_vault_reader/huge_record.h5");
    ASSERT_TRUE(huge.open(QIODevice::ReadOnly));
    const QByteArray h = huge.readAll();
    EXPECT_EQ(error_text([&] { vault_reader::load_image(std::string_view(h.constData(), h.size()), "h.h5"); }),
              "ValueError: h.h5: trial_log records of 1912602656 bytes are too large");
}

// Files whose parts lie elsewhere are refused, whatever those parts hold
// (here a good recording, other.h5); a soft link within the file is read.
TEST_F(Vault, ARecordingReadsOnlyItself) {
    // A valid recording that really exists at the link targets. The refusals below therefore
    // cannot come from a target that is missing or unreadable.
    hdf5_fixture::Recording good;
    good.levels = {60, 40};
    good.frequencies = {1, 1};
    hdf5_fixture::write(path("other.h5"), good);
    const std::string other = path("other.h5");
    QFile secret(dir.filePath("secret"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    // 64 bytes are exactly the 2 x 1 x 8 four-byte floats that the dataset with external storage
    // declares, so its size gives no other reason for a refusal.
    secret.write(QByteArray(64, 'x'));
    secret.close();

    // rec.h5 is the good recording with one part replaced by `make`.
    const auto write_with = [&](bool waveforms, bool log, const std::function<void(hid_t)>& make) {
        // The fixture leaves out the part to be replaced, since HDF5 cannot create a link under a
        // name already in use. The file is then reopened for writing and make adds the substitute.
        hdf5_fixture::Recording r = good;
        r.with_waveforms = waveforms;
        r.with_log = log;
        hdf5_fixture::write(path(), r);
        const hid_t file = H5Fopen(path().c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
        // ASSERT returns only from this lambda: make is skipped, but the calling test goes on.
        ASSERT_GE(file, 0);
        make(file);
        H5Fclose(file);
    };
    // A waveforms dataset of 2 x 1 x 8 floats stored as `create` says.
    const auto waveforms_as = [](hid_t file, hid_t create) {
        // Takes over the create property list and closes it, so callers must not. All other
        // handles are closed too, because HDF5 by default keeps a file open until the last object
        // in it is closed, even after H5Fclose.
        const hsize_t dims[3] = {2, 1, 8};
        const hid_t space = H5Screate_simple(3, dims, nullptr);
        const hid_t ds = H5Dcreate2(file, "waveforms", H5T_IEEE_F32LE, space, H5P_DEFAULT, create, H5P_DEFAULT);
        const double fs = 100000;
        const hid_t scalar = H5Screate(H5S_SCALAR);
        // The reader fails on a recording without fs, so the attribute is written to make the way
        // the values are stored the only thing wrong with the dataset.
        const hid_t a = H5Acreate2(ds, "fs", H5T_IEEE_F64LE, scalar, H5P_DEFAULT, H5P_DEFAULT);
        H5Awrite(a, H5T_NATIVE_DOUBLE, &fs);
        H5Aclose(a);
        H5Sclose(scalar);
        H5Dclose(ds);
        H5Sclose(space);
        H5Pclose(create);
    };
    struct Case {
        const char* name;
        bool waveforms, log;
        std::function<void(hid_t)> make;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"external link", false, true,
         [&](hid_t f) { H5Lcreate_external(other.c_str(), "/waveforms", f, "waveforms", H5P_DEFAULT, H5P_DEFAULT); },
         "ValueError: @: waveforms links to another file (" + other + "); a recording is read only from itself"},
        {"external trial log", true, false,
         [&](hid_t f) { H5Lcreate_external(other.c_str(), "/trial_log", f, "trial_log", H5P_DEFAULT, H5P_DEFAULT); },
         "ValueError: @: trial_log links to another file (" + other + "); a recording is read only from itself"},
        {"soft link through an external link", false, true,
         [&](hid_t f) {
             // The link named waveforms is a soft one here, and the external link is a step on the
             // way to its target. Looking only at the kind of the last link would miss it.
             H5Lcreate_external(other.c_str(), "/", f, "elsewhere", H5P_DEFAULT, H5P_DEFAULT);
             H5Lcreate_soft("/elsewhere/waveforms", f, "waveforms", H5P_DEFAULT, H5P_DEFAULT);
         },
         "ValueError: @: waveforms links to another file (" + other + "); a recording is read only from itself"},
        {"external raw storage", false, true,
         [&](hid_t f) {
             const hid_t create = H5Pcreate(H5P_DATASET_CREATE);
             H5Pset_external(create, dir.filePath("secret").toStdString().c_str(), 0, 64);
             waveforms_as(f, create);
         },
         "ValueError: @: waveforms keeps its values in another file (" + dir.filePath("secret").toStdString() +
             "); a recording is read only from itself"},
        {"virtual dataset", false, true,
         [&](hid_t f) {
             const hsize_t dims[3] = {2, 1, 8};
             const hid_t space = H5Screate_simple(3, dims, nullptr);
             const hid_t create = H5Pcreate(H5P_DATASET_CREATE);
             // One space serves as both the virtual and the source selection, since the two
             // datasets have the same shape and are mapped whole.
             H5Pset_virtual(create, space, other.c_str(), "/waveforms", space);
             H5Sclose(space);
             waveforms_as(f, create);
         },
         "ValueError: @: waveforms is a virtual dataset made of other datasets; a recording is read only from itself"},
        {"soft link within the file", true, true,
         [](hid_t f) {
             // The dataset stays in the file under another name and is reached through a soft
             // link, which must be followed. Keep this case last: the checks after the loop load
             // the rec.h5 it leaves behind.
             H5Lmove(f, "waveforms", f, "kept", H5P_DEFAULT, H5P_DEFAULT);
             H5Lcreate_soft("/kept", f, "waveforms", H5P_DEFAULT, H5P_DEFAULT);
         },
         "no error"},
    };
    for (const auto& c : cases) {
        write_with(c.waveforms, c.log, c.make);
        std::string expected = c.error;
        // The @ stands for the path of the recording, which is known only at run time. "no error"
        // holds none and stays as it is.
        if (auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, path());
        EXPECT_EQ(error_text([&] { vault_reader::load(path()); }), expected) << c.name;
        QFile f(QString::fromStdString(path()));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Reading the same bytes as an image must fail with the same message under the image's
        // name. Only the recording's own path is exchanged; the path of the other file is stored
        // in the link and stays in the text.
        if (auto at = expected.find(path()); at != std::string::npos) expected.replace(at, path().size(), "image.h5");
        EXPECT_EQ(error_text([&] { vault_reader::load_image(std::string_view(bytes.constData(), bytes.size()), "image.h5"); }),
                  expected)
            << c.name;
    }
    const auto kept = vault_reader::load(path());
    ASSERT_EQ(kept.size(), 1u);
    // A value check, so that the soft link is shown to lead to the real data and not just to load
    // without an error.
    EXPECT_EQ(kept[0]->get_waveforms()[1]->data, vault_reader::load(other)[0]->get_waveforms()[1]->data);
}

// A small file that declares far more than it stores is refused before
// anything is allocated; heavily compressed traces within the bound read.
TEST_F(Vault, FilesDeclaringMoreThanTheirSizeHoldsAreRefused) {
    // The start of each message; the sizes of the file and its bound follow.
    const std::map<std::string, std::string> errors = {
        {"declares 150000 trials in chunks never written",
         "ValueError: @: the file declares 150000 trials of 850 samples (1.1 GB in memory), more than a file of "},
        {"declares 350 million trials of no sample",
         "ValueError: @: the file declares 350000000 trials of 0 samples (179.2 GB in memory), more than a file of "},
        {"a chunk of a gigabyte", "ValueError: @: the file is stored in chunks of 1.1 GB, more than a file of "},
        {"trial log chunks of 2 million records",
         "ValueError: @: the file is stored in chunks of 67.1 MB, more than a file of "},
    };
    // Trials count against the bound even when they hold no samples: 179.2 GB for 350000000 trials
    // is 512 bytes for each.
    for (const auto& c : hdf5_fixture::crafted()) {
        hdf5_fixture::write(path(), c);
        const std::string error = error_text([&] { vault_reader::load(path()); });
        if (!c.refused) {
            EXPECT_EQ(error, "no error") << c.name;
            continue;
        }
        // Keeps at() below from throwing. A refused case added to crafted() needs its message
        // start in the map above under the same name.
        ASSERT_TRUE(errors.count(c.name)) << c.name;
        std::string expected = errors.at(c.name);
        expected.replace(expected.find('@'), 1, path());
        // Only the fixed start is compared here; the rest depends on the size of the file just
        // written and is checked separately below.
        EXPECT_EQ(error.substr(0, expected.size()), expected) << c.name << ": " << error;
        const auto size = static_cast<std::uint64_t>(QFileInfo(QString::fromStdString(path())).size());
        // The bound is taken from memory_bound, so this checks that the message reports it
        // correctly, not that the formula itself is right.
        const double bound = static_cast<double>(vault_file::memory_bound(size)) / 1e6;
        // The size is divided as an integer and so rounded down: a file of 12999 bytes is reported
        // as 12 KB. The bound is given in units of 1000000 bytes with one decimal.
        EXPECT_EQ(error.substr(expected.size()),
                  std::to_string(size / 1000) + " KB can hold (at most " + tarnel::text::fixed(bound, 1) + " MB)")
            << c.name;
    }
}

TEST_F(Vault, BadFilesFailWithTheirKindAndTheFileIsClosed) {
    struct Case {
        const char* name;
        std::function<void(hdf5_fixture::Recording&)> change;
        std::string error;  // kind and the start of the message
        // Only the window cases at the end of the table set this. At fs 100000, 1e-6 s is 0.1
        // sample and so holds none, while 2000 s is 200000000 samples and is refused as too long
        // although the traces are short.
        double window = 8.5e-3;
    };
    const std::vector<Case> cases = {
        {"no waveforms", [](auto& r) { r.with_waveforms = false; }, "KeyError: waveforms"},
        {"no fs", [](auto& r) { r.with_fs = false; }, "KeyError: fs"},
        {"no trial log", [](auto& r) { r.with_log = false; }, "KeyError: trial_log"},
        {"no level", [](auto& r) { r.with_level = false; }, "KeyError: level"},
        {"no frequency", [](auto& r) { r.with_frequency = false; }, "KeyError: frequency"},
        {"rank 2", [](auto& r) { r.rank = 2; }, "ValueError: @: waveforms must have 3 axes, not 2"},
        {"two rows", [](auto& r) { r.rows = 2; },
         "ValueError: @: each trial of waveforms holds 2 rows (axis 1); the ABR model holds one row per trace, so only "
         "files with one row per trial are read"},
        {"16-byte samples", [](auto& r) { r.element_bytes = 16; },
         "ValueError: @: waveforms elements of 16 bytes are not numbers the reader takes (at most 8 bytes)"},
        {"8-byte samples read", [](auto& r) { r.element_bytes = 8; }, "no error"},
        {"short log", [](auto& r) { r.log_records = 1; }, "ValueError: @: trial_log has 1 records for 2 trials"},
        {"text fs", [](auto& r) { r.text_fs = true; }, "ValueError: @: fs is not a number"},
        {"text level", [](auto& r) { r.text_level = true; }, "ValueError: @: trial_log field level is not numeric"},
        {"nan level", [](auto& r) { r.levels[1] = NAN; }, "ValueError: @: trial_log field level holds nan"},
        {"nan frequency", [](auto& r) { r.frequencies[0] = NAN; }, "ValueError: @: trial_log field frequency holds nan"},
        {"fs 0", [](auto& r) { r.fs = 0; }, "ValueError: @: fs must be a positive number, not 0.0"},
        {"fs inf", [](auto& r) { r.fs = INFINITY; }, "ValueError: @: fs must be a positive number, not inf"},
        {"no sample", [](auto&) {}, "ValueError: @: a window of 1e-06 s at fs 100000.0 holds no sample", 1e-6},
        {"huge window", [](auto&) {}, "ValueError: @: a window of 200000000.0 samples is too long", 2000.0},
        {"window 0", [](auto&) {}, "ValueError: abr_window must be a positive number of seconds, not 0.0", 0.0},
        {"window nan", [](auto&) {}, "ValueError: abr_window must be a positive number of seconds, not nan", NAN},
    };
    for (const auto& c : cases) {
        hdf5_fixture::Recording r;
        // Two valid trials are set before change runs, because the nan cases overwrite levels[1]
        // and frequencies[0] and need those elements to exist.
        r.levels = {60, 40};
        r.frequencies = {1, 1};
        c.change(r);
        hdf5_fixture::write(path(), r);
        std::string expected = c.error;
        // The KeyError and abr_window messages name no file, hence the search for a marker before
        // replacing it.
        if (auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, path());
        EXPECT_EQ(error_text([&] { vault_reader::load(path(), c.window); }), expected) << c.name;
        // Rewriting needs the reader to have closed the file.
        EXPECT_NO_THROW(hdf5_fixture::write(path(), r)) << c.name;
    }
    QFile text(QString::fromStdString(path("plain.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not hdf5");
    text.close();
    EXPECT_EQ(error_text([&] { vault_reader::load(path("plain.txt")); }), "ValueError: " + path("plain.txt") + " is not an HDF5 file");
    // Where load throws, is_hdf5 answers false, both for a file of other content and for one that
    // does not exist.
    EXPECT_FALSE(vault_reader::is_hdf5(path("plain.txt")));
    EXPECT_EQ(error_text([&] { vault_reader::load(path("missing.h5")); }),
              "RuntimeError: cannot read " + path("missing.h5") + ": No such file or directory");
    EXPECT_FALSE(vault_reader::is_hdf5(path("missing.h5")));
}

}  // namespace
