/*
 * Checks how trace_reader turns a tab-separated text recording into waveforms, and how old_Parser
 * goes on to estimate a threshold and draw a figure. The header readers are first called with bare
 * strings; then recordings built by qmv_fixture are parsed from memory or from a temporary
 * directory. Failures are compared as "Type: message" text through error_text, so the wording of
 * errors is part of what is fixed here. old_Parser does its estimate while it is constructed and
 * may print, which is why most of its successful uses run inside stdout_of.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>

#include "evok/qmv_format.h"
#include "evok/threshold_fit.h"
#include "evok/trace_reader.h"
#include "tests/evok/abr_fixture.h"
#include "tests/evok/corr_level_definition.h"
#include "tests/evok/qmv_fixture.h"
#include "tests/support/test_support.h"
#include "utils/errors.h"

namespace {

using abr_fixture::error_text;
using tarnel::test_support::stdout_of;

// An entry is two digits closed by ";", so "05;" reads as 5. Reading stops at the first entry that
// does not fit: in "90;100;80;" the 100 ends the list and the well-formed 80 after it is lost too.
TEST(QmvHeader, LevelsAreTwoDigitEntriesAsFarAsTheListGoes) {
    struct Case {
        std::string line;
        std::vector<int> levels;
    };
    const std::vector<Case> cases = {
        {":LEVELS:90;85;80;", {90, 85, 80}},
        {":LEVELS:05;10;", {5, 10}},
        {":LEVELS:90;100;80;", {90}},  // a three-digit entry ends the list
        {":LEVELS:90;80", {90}},       // the last level lacks its ";"
        {"x\n:LEVELS:70;\n:LEVELS:20;30;", {70}},  // only the first line counts
    };
    for (const auto& c : cases) EXPECT_EQ(trace_reader::qmv_levels(c.line), c.levels) << c.line;
    // If already the first entry does not fit, no level is left and the reader throws instead of
    // returning an empty list. A blank before the digits or a missing leading colon has the same
    // effect.
    for (const std::string bad : {":LEVELS:100;", ":LEVELS: 90;", "LEVELS:90;"})
        EXPECT_EQ(error_text([&] { trace_reader::qmv_levels(bad); }),
                  "RuntimeError: Could not determine the stimulus levels from ABR file")
            << bad;
}

// Exact comparison of doubles works because the text and the literal are the same decimal number.
// "22.65" must not come back as 22.6, and of two FREQ lines the first one counts, with a CR after
// the digits doing no harm.
TEST(QmvHeader, FrequencyKeepsEveryWrittenDigit) {
    const std::vector<std::pair<std::string, double>> cases = {
        {"FREQ: 8.00", 8.0},   {"FREQ: 45.25", 45.25}, {"FREQ: 22.6", 22.6},
        {"FREQ: 22.65", 22.65}, {"FREQ:  8.00", 8.0},  {"a\nFREQ: 4.5\r\nFREQ: 9.0", 4.5},
    };
    for (const auto& [line, f] : cases) EXPECT_EQ(trace_reader::qmv_frequency(line), f) << line;
    // At least one blank must follow the colon and a tab does not replace it; a second blank is
    // accepted above, a third is refused here. A whole number without a decimal part, such as
    // "16", is not recognised either.
    for (const std::string bad : {"FREQ:8.00", "FREQ:\t8.00", "FREQ: 8", "FREQ: 16", "FREQ:   8.0"})
        EXPECT_EQ(error_text([&] { trace_reader::qmv_frequency(bad); }),
                  "RuntimeError: Could not determine the frequency from ABR file")
            << bad;
    // "8:00" is found as the frequency text and fails only when it is converted, hence a
    // ValueError that quotes it instead of the RuntimeError for a line that was not found.
    EXPECT_EQ(error_text([] { trace_reader::qmv_frequency("FREQ: 8:00"); }),
              "ValueError: could not read the frequency '8:00' as a number");
}

// The unit sign is one byte: 0xB5, the Latin-1 micro sign, or a plain "u". The two-byte UTF-8 form
// is therefore refused, and so is a second blank before the number.
TEST(QmvHeader, SamplePeriodKeepsItsFraction) {
    const std::vector<std::pair<std::string, double>> cases = {
        {"SAMPLE (\xb5sec): 40", 40.0},
        {"SAMPLE (\xb5sec): 40.96", 40.96},
        {"SAMPLE (usec): 20", 20.0},
    };
    for (const auto& [line, period] : cases) EXPECT_EQ(trace_reader::qmv_sample_period(line), period) << line;
    for (const std::string bad : {"SAMPLE (\xb5sec):  40", "SAMPLE (\xc2\xb5sec): 40", "no period here"})
        EXPECT_EQ(error_text([&] { trace_reader::qmv_sample_period(bad); }),
                  "RuntimeError: Could not determine the sample period from ABR file")
            << bad;
}

class QmvFiles : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each one gets its own empty
    // directory, removed again when the object is destroyed.
    QTemporaryDir dir;
    std::string put(const std::string& name, const std::string& bytes) {
        const QString path = dir.filePath(QString::fromStdString(name));
        qmv_fixture::write(path, bytes);
        return path.toStdString();
    }
};

TEST_F(QmvFiles, ExperimentHoldsOneWaveformPerLevelLoudestFirst) {
    qmv_fixture::Recording r;
    // The levels rise in the file so that the sorted result differs from the file order. Each
    // column must move with its level: 40 is listed last, so columns[2] becomes waveform 0.
    r.levels = {20, 30, 40};
    r.columns = {{1.0, 2.0, 3.0}, {10.0, 20.0, 30.0}, {-1.5, 0.25, 1e-05}};
    r.freq_line = "FREQ: 22.65";
    r.sample_line = "SAMPLE (\xb5sec): 40.96";
    const std::string path = put("ABR-1-a.txt", qmv_fixture::text(r));

    const auto list = trace_reader::parse_abr_file(path);
    ASSERT_EQ(list.size(), 1u);
    const auto& e = *list[0];
    EXPECT_EQ(e.get_filepath(), path);
    EXPECT_EQ(e.get_frequency(), 22.65);
    EXPECT_EQ(e.get_sample_rate(), 40.96);
    EXPECT_EQ(e.get_levels(), (std::vector<double>{40, 30, 20}));
    EXPECT_EQ(e.get_waveforms()[0]->data, r.columns[2]);
    EXPECT_EQ(e.get_waveforms()[1]->data, r.columns[1]);
    EXPECT_EQ(e.get_waveforms()[2]->data, r.columns[0]);
    for (const auto& w : e.get_waveforms()) {
        // The waveform's own step stays 1.0 although the file gives 40.96 µs; the period is kept
        // in the experiment. Times still use it, as sample 2 lies at 2 * 40.96 µs = 0.08192 ms.
        EXPECT_EQ(w->get_dt(), 1.0);
        EXPECT_EQ(w->get_parent().get(), list[0].get());
        EXPECT_TRUE(w->get_peaks(false).empty());
        EXPECT_FALSE(w->filter.has_value());
    }
    // Every latency uses the whole period: sample 100 at 4.096 ms, not 4.0.
    EXPECT_NEAR(e.get_waveforms()[0]->get_time(true)[2], 2 * 0.04096, 1e-15);
}

TEST_F(QmvFiles, BlankLinesAndLineEndsDoNotCount) {
    qmv_fixture::Recording r;
    r.levels = {90, 80};
    r.columns = {{1, 2, 3}, {4, 5, 6}};
    std::string text = qmv_fixture::text(r);
    // Blank and blanks-only lines anywhere, CR LF and CR line ends.
    text.insert(0, "\n   \n");
    const auto title = text.find("90 dB");
    text.insert(title, "  \r\n");
    // Only the newline before the second row is replaced. The first row then ends in CR LF,
    // followed by an empty line and by a line of one blank closed by a lone CR, before "2.0\t5.0"
    // starts.
    text.replace(text.rfind("\n2.0\t5.0"), 1, "\r\n\r\n \r");
    // auto copies the pointer out of the returned list, so the experiment does not depend on how
    // long that list lives.
    const auto e = trace_reader::parse_abr_text(text, "mem.txt")[0];
    EXPECT_EQ(e->get_waveforms()[0]->data, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(e->get_waveforms()[1]->data, (std::vector<double>{4, 5, 6}));
}

TEST_F(QmvFiles, NothingIsDecodedFromBackslashes) {
    qmv_fixture::Recording r;
    r.levels = {90, 80};
    r.columns = {{1, 2}, {3, 4}};
    // The fixture's header holds C:\Users\x\U123; it must not matter.
    EXPECT_EQ(trace_reader::parse_abr_text(qmv_fixture::text(r), "m.txt")[0]->size(), 2u);
    std::string text = qmv_fixture::text(r);
    // The row becomes a single field, "2\t4" with a real backslash. The number check reports it at
    // column 1 before the missing second field is noticed.
    text.replace(text.rfind("2.0\t4.0"), 7, "2\\t4");  // a literal backslash-t is no separator
    // The count runs over non-blank lines from the top of the file: the second and last data row
    // is 13, so 11 header lines precede the table. Adding a header line to the fixture shifts this
    // number here and in the table cases below.
    EXPECT_EQ(error_text([&] { trace_reader::parse_abr_text(text, "m.txt"); }),
              "ValueError: m.txt: non-blank line 13, column 1: '2\\t4' is not a number");
}

TEST_F(QmvFiles, BadTablesNameFileLineAndColumn) {
    qmv_fixture::Recording base;
    base.levels = {90, 80, 70};
    base.columns = {{1, 2}, {3, 4}, {5, 6}};
    const std::string good = qmv_fixture::text(base);
    // Works on a fresh copy of the good text and swaps its last row, 11 characters long. replace
    // returns a reference to the local t, but the lambda's deduced return type is a plain
    // std::string, so a copy leaves it.
    const auto with_row = [&](const std::string& row) {
        std::string t = good;
        return t.replace(t.rfind("2.0\t4.0\t6.0"), 11, row);
    };
    struct Case {
        std::string text;
        std::string error;
    };
    qmv_fixture::Recording twice = base;
    twice.levels = {90, 80, 90};
    qmv_fixture::Recording empty = base;
    empty.columns = {{}, {}, {}};
    // The column named is where the row first goes wrong: 3 for a row that stops after two fields,
    // 4 for the first surplus field. Two tabs in a row are not merged but enclose an empty field,
    // which is not a number.
    const std::vector<Case> cases = {
        {with_row("2\t4"), "ValueError: r.txt: non-blank line 13, column 3: 2 fields for 3 levels"},
        {with_row("2\t4\t6\t8"), "ValueError: r.txt: non-blank line 13, column 4: more fields than the 3 levels"},
        {with_row("2\tabc\t6"), "ValueError: r.txt: non-blank line 13, column 2: 'abc' is not a number"},
        {with_row("2\t\t6"), "ValueError: r.txt: non-blank line 13, column 2: '' is not a number"},
        {qmv_fixture::text(twice), "ValueError: r.txt: level 90 is listed twice"},
        {qmv_fixture::text(empty), "ValueError: r.txt: no data row"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_text([&] { trace_reader::parse_abr_text(c.text, "r.txt"); }), c.error);
        // The file name must carry a recording number, since old_Parser checks the name first and
        // would otherwise never reach the table. The message then has to name the full path.
        const std::string path = put("ABR-4-x.txt", c.text);
        const std::string error = error_text([&] { trace_reader::old_Parser p(path); });
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

TEST_F(QmvFiles, MissingHeaderItemsAndUnreadableFiles) {
    qmv_fixture::Recording r;
    r.levels = {90};
    r.columns = {{1, 2}};
    qmv_fixture::Recording no_period = r;
    no_period.sample_line = "Sampling: 40";
    // Errors about header items do not name the file, unlike the table errors above.
    EXPECT_EQ(error_text([&] { trace_reader::parse_abr_text(qmv_fixture::text(no_period), "n.txt"); }),
              "RuntimeError: Could not determine the sample period from ABR file");
    const std::string missing = dir.filePath("nothing.txt").toStdString();
    const std::string error = error_text([&] { trace_reader::parse_abr_file(missing); });
    // rfind with position 0 tests for a prefix, which leaves the reason at the end of the message
    // open.
    EXPECT_EQ(error.rfind("RuntimeError: cannot read " + missing, 0), 0u) << error;
}

// A recording is read only from a regular file of a recording's size: a
// FIFO named .txt is refused without waiting for a writer, /dev/zero
// without being read, and a large file by its size alone.
TEST_F(QmvFiles, OnlyRegularFilesOfARecordingsSizeAreRead) {
    const std::string fifo = dir.filePath("ABR-1-fifo.txt").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = dir.filePath("ABR-2-zero.txt").toStdString();
    // The link is followed before the type is judged, so the message speaks of the character
    // device and not of a link.
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    const std::string large = dir.filePath("ABR-3-large.txt").toStdString();
    {
        QFile f(QString::fromStdString(large));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 2^30 is 1073741824 bytes, sixteen times the limit of 67108864 (2^26). The enclosing
        // block closes the file before it is parsed.
        ASSERT_TRUE(f.resize(std::int64_t{1} << 30));  // sparse: nothing written
    }
    const std::vector<std::pair<std::string, std::string>> cases = {
        {fifo, "it is a FIFO, not a regular file"},
        {zero, "it is a character device, not a regular file"},
        {large, "it holds 1073741824 bytes, more than the 67108864 bytes that such a file can hold"},
    };
    for (const auto& [path, why] : cases) {
        EXPECT_EQ(error_text([&] { trace_reader::parse_abr_file(path); }), "RuntimeError: cannot read " + path + ": " + why);
        EXPECT_EQ(error_text([&] { trace_reader::old_Parser{path}; }), "RuntimeError: cannot read " + path + ": " + why);
    }
}

TEST_F(QmvFiles, LegacyParserKeepsTheFileOrderAndFloorsTheFrequency) {
    qmv_fixture::Recording r = qmv_fixture::sweep(90, 3, 64);
    r.freq_line = "FREQ: 22.65";
    r.sample_line = "no sample period line";  // not needed here
    const std::string path = put("mouseABR-072-1.txt", qmv_fixture::text(r));
    stdout_of([&] {
        trace_reader::old_Parser p(path);
        // The number is kept as text, so the leading zero survives. set_id leaves it unchanged.
        EXPECT_EQ(p.id(), "072");
        p.set_id(std::string("99"));
        EXPECT_EQ(p.id(), "072");
        EXPECT_EQ(p.frequency, 22.0);
        EXPECT_EQ(p.keys(), (std::vector<int>{90, 80, 70}));
        // Equal addresses show that keys() hands out a reference to one stored list and does not
        // build a new one per call.
        EXPECT_EQ(&p.keys(), &p.keys());
        EXPECT_EQ(p.levels, (std::vector<int>{90, 80, 70}));
        EXPECT_EQ(p[80], r.columns[1]);
        // values is a separate nested copy, so raising its first sample must not reach the data
        // behind p[90].
        auto values = p.values();
        values[0][0] += 1;
        EXPECT_EQ(p[90], r.columns[0]);
        EXPECT_EQ(p.items()[2], (std::pair<int, std::vector<double>>(70, r.columns[2])));
        // An unknown level throws; it is not answered with an empty waveform or added as a new
        // entry.
        EXPECT_EQ(error_text([&] { p[55]; }), "KeyError: 55");
    });
}

TEST(LegacyParserName, RecordingNumberComesFromTheFileName) {
    // The digits stand between "ABR-" and the next "-". With two such groups in a name, the first
    // wins.
    const std::vector<std::pair<std::string, std::string>> ids = {
        {"/data/mouseABR-12-3.txt", "12"}, {"ABR-007-x", "007"}, {"ABR-3-ABR-4-y", "3"}};
    qmv_fixture::Recording r = qmv_fixture::sweep(90, 2, 40);
    const std::string text = qmv_fixture::text(r);
    for (const auto& [path, id] : ids) {
        stdout_of([&] { EXPECT_EQ(trace_reader::old_Parser(path, text).id(), id) << path; });
    }
    // Only the last path component is searched, so a number in a directory name does not count,
    // and lower-case "abr" does not match. These files do not exist, yet the error concerns the
    // name: it is checked before anything is opened.
    for (const std::string bad : {"/ABR-5-/rec.txt", "abr-12-1", "recording.txt"})
        EXPECT_EQ(error_text([&] { trace_reader::old_Parser p(bad); }),
                  "ValueError: no recording number in file name: " + trace_reader::file_name_of(bad));
    // A good name gets as far as opening the missing file.
    EXPECT_EQ(error_text([] { trace_reader::old_Parser p("/nonexistent/ABR-5-1"); }).rfind("RuntimeError: cannot read", 0),
              0u);
}

TEST(LegacyEstimate, CurveIsTheDefinitionsInTheFilesOrder) {
    // Loudest first in the file, so the experiment's order is the file's;
    // 20 samples are fewer than the 31 the lag window needs.
    for (size_t samples : {size_t{20}, size_t{256}}) {
        qmv_fixture::Recording r = qmv_fixture::sweep(90, 6, samples);
        std::string out = stdout_of([&] {
            trace_reader::old_Parser p("ABR-1-.txt", qmv_fixture::text(r));
            // The result is held against the separate definition in corr_level_definition, with ==
            // and no tolerance. A change in the order of the floating-point sums can be enough to
            // fail this.
            const auto [levels, corrmat] = p._calculate_corr_level_function_vesk_version();
            std::vector<std::pair<double, std::vector<double>>> waves;
            for (size_t i = 0; i < r.levels.size(); ++i) waves.emplace_back(r.levels[i], r.columns[i]);
            const auto expected = corr_level_definition::full(*abr_fixture::make_experiment(40, waves));
            EXPECT_EQ(levels, expected.levels);
            for (size_t i = 0; i < corrmat.size(); ++i) EXPECT_EQ(corrmat[i], expected.corrmat[i]) << samples;
            // Six levels, 90 down to 40, give five values here; the quietest level, 40, has no
            // entry of its own.
            const auto [adj_levels, adj] = p._calculate_corr_level_function();
            EXPECT_EQ(adj_levels, (std::vector<double>{90, 80, 70, 60, 50}));
            EXPECT_EQ(adj.size(), 5u);
        });
    }
}

TEST(LegacyEstimate, ClearResponseAndNoiseOnly) {
    // Responses from 40 dB up: a threshold in between, with a clear flag.
    qmv_fixture::Recording clear = qmv_fixture::sweep(90, 8, 512);
    const std::string out = stdout_of([&] {
        trace_reader::old_Parser p("ABR-2-a.txt", qmv_fixture::text(clear));
        ASSERT_TRUE(p.threshold.has_value()) << p.case_ << " " << p.flag;
        EXPECT_GT(*p.threshold, 20.0);
        EXPECT_LT(*p.threshold, 60.0);
        EXPECT_EQ(p.flag, "clear");
        // The fields were already filled by the constructor; running the estimate again must give
        // the same threshold, case and flag.
        EXPECT_EQ(p.calculate_threshold(), (corlev_cutoff::ThresholdEstimate{p.threshold, p.case_, p.flag}));
    });
    EXPECT_EQ(out, "");  // no fallback warnings, no rejection line

    // Nothing but independent noise: no model reaches the criterion.
    qmv_fixture::Recording noise;
    // Each column is built with 20 whatever level it is listed under (80 down to 30), so none
    // holds a response. The seeds 7 to 12 differ on purpose: equal seeds would give identical
    // columns, which correlate perfectly.
    for (int i = 0; i < 6; ++i) {
        noise.levels.push_back(80 - 10 * i);
        noise.columns.push_back(qmv_fixture::response(20, 512, static_cast<unsigned>(i + 7)));
    }
    const std::string out2 = stdout_of([&] {
        trace_reader::old_Parser p("ABR-3-a.txt", qmv_fixture::text(noise));
        EXPECT_FALSE(p.threshold.has_value());
        EXPECT_EQ(p.case_, "D");
        EXPECT_EQ(p.flag, "COULD NOT BE DETERMINED");
        EXPECT_EQ(p.diagnostics(), (std::pair<std::string, std::string>("D", "COULD NOT BE DETERMINED")));
    });
    // A missing threshold is reported on stdout and shown as None, whereas the clear recording
    // above prints nothing.
    EXPECT_EQ(out2,
              "Threshold could not be determined\n"
              "ABR-3-a.txt\nThreshold:  None\nCASE:  D\nFLAG:  COULD NOT BE DETERMINED\n");
}

TEST_F(QmvFiles, FigureIsNamedByNumberAndFrequencyAndDrawnBlack) {
    // Qt needs an application object before text can be drawn, so this comes ahead of the first
    // figure.
    tarnel::test_support::ensure_application();
    qmv_fixture::Recording r = qmv_fixture::sweep(90, 10, 256);
    r.freq_line = "FREQ: 22.65";
    stdout_of([&] {
        const trace_reader::old_Parser p("ABR-72-1.txt", qmv_fixture::text(r));
        const std::string folder = dir.path().toStdString();
        p.save_figure(folder + "/");
        // The argument is a bare prefix: without the slash, the name is glued to the directory's
        // own name and the file lands beside the directory. The image read next is the one from
        // the first call, named with 22.65 floored to 22.0.
        p.save_figure(folder);  // no separator is put in
        const QImage image(dir.filePath("72-22.0.jpeg"));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(400, 500));
        EXPECT_TRUE(QFile::exists(QString::fromStdString(folder + "72-22.0.jpeg")));
        EXPECT_EQ(error_text([&] { p.save_figure("/nonexistent/dir/"); }),
                  "RuntimeError: could not write the figure /nonexistent/dir/72-22.0.jpeg");

        // Only the bottom frame line: dark along the bottom of the plot area,
        // light down its left and right edges.
        const auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 180; };
        int bottom = 0, left = 0, right = 0;
        // A line on a pixel boundary may fall on either side, hence two neighbouring rows or
        // columns are tested. Of the 260 positions along the bottom more than 250 must be dark; a
        // left frame line would darken nearly all 400 rows, far above the 40 allowed for ticks.
        for (int x = 100; x < 360; ++x) bottom += dark(x, 439) || dark(x, 440);
        for (int y = 30; y < 430; ++y) {
            left += dark(79, y) || dark(80, y);
            right += dark(379, y) || dark(380, y);
        }
        EXPECT_GT(bottom, 250);
        EXPECT_LT(left, 40);  // the ten tick marks touch it, no frame line
        EXPECT_EQ(right, 0);
        // Ten traces: dark pixels in the plot area at ten heights at least.
        int rows_with_ink = 0;
        // The scan ends at row 434, short of the bottom frame line near 440, and starts at x =
        // 120, well clear of the left ticks. What it counts is therefore ink inside the plot area,
        // each row once.
        for (int y = 25; y < 435; ++y) {
            bool ink = false;
            for (int x = 120; x < 360 && !ink; ++x) ink = dark(x, y);
            rows_with_ink += ink;
        }
        // More than 40 inked rows means over four for each of the ten traces on average, which a
        // few collapsed or overlapping flat lines would not reach.
        EXPECT_GT(rows_with_ink, 40);
    });
}

}  // namespace
