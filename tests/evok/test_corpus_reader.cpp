/*
 * Checks how recordings in text form become training pairs. Raw bytes are escaped to printable
 * text, the threshold is read from that text, and a companion file is looked up beside the
 * recording. The parser then joins the levels, the samples and the threshold into a one-batch
 * tensor and a row index. The file tests write into a fresh temporary directory, and what a lookup
 * returns depends on which files have been put there so far.
 */
#include <gtest/gtest.h>

#include <ATen/ATen.h>

#include <QDir>
#include <QTemporaryDir>

#include "evok/corpus_reader.h"
#include "tests/evok/abr_fixture.h"
#include "tests/evok/qmv_fixture.h"

namespace {

using abr_fixture::error_text;

TEST(CorpusText, EscapedRenderingIsPrintableAscii) {
    // Single quotes enclose the text unless it holds a single quote and no double quote; with both
    // present, the single quote is escaped. The third input passes its length because a plain
    // literal would end at the zero byte.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ab", "b'ab'"},
        {"a\tb\r\nc\\", "b'a\\tb\\r\\nc\\\\'"},
        {std::string("\xb5\x00\x7f", 3), "b'\\xb5\\x00\\x7f'"},
        {"it's", "b\"it's\""},
        {"it's \"x\"", "b'it\\'s \"x\"'"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(corpus_reader::escaped(bytes), text);
}

// The first statement counts: 05;10 followed by 70;75 gives 5. The search runs on the escaped
// text, so a line end or tab after the semicolon is a backslash pair there, and neither yields a
// threshold.
TEST(CorpusText, ThresholdStatement) {
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"Threshold (dB SPL): 35;40;45\n", 35.0},
        {"Threshold (dB SPL): 35; 40\n", 35.0},
        {"x\nThreshold (dB SPL): 05;10;\r\nThreshold (dB SPL): 70;75;", 5.0},
        {"Threshold (dB SPL): 35;\n", std::nullopt},   // only the line end follows
        {"Threshold (dB SPL): 35;\t1", std::nullopt},  // a tab is no printable character
        {"threshold (dB SPL): 35;40;", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, thr] : cases)
        EXPECT_EQ(corpus_reader::stated_threshold(corpus_reader::escaped(text)), thr) << text;
}

class Corpus : public ::testing::Test {
protected:
    // Each test gets its own directory, removed with the fixture, so files of one test cannot
    // become companions in another.
    QTemporaryDir dir;
    std::string put(const char* name, const std::string& bytes) {
        qmv_fixture::write(dir.filePath(name), bytes);
        return dir.filePath(name).toStdString();
    }
};

TEST_F(Corpus, CompanionIsTheRecordingsOwnElseTheFirstByName) {
    const std::string rec = put("ABR-1-a.txt", "x");
    EXPECT_EQ(corpus_reader::companion_of(rec), std::nullopt);
    put(".hidden-analyzed.txt", "x");
    put("Z-ANALYZED.TXT", "x");  // case counts
    EXPECT_EQ(corpus_reader::companion_of(rec), std::nullopt);
    // Written before b, so that the expected b shows the choice goes by name and not by order of
    // creation.
    put("m-analyzed.txt", "x");
    put("b-analyzed.txt", "x");
    EXPECT_EQ(corpus_reader::companion_of(rec), dir.filePath("b-analyzed.txt").toStdString());
    put("ABR-1-a-analyzed.txt", "x");
    EXPECT_EQ(corpus_reader::companion_of(rec), dir.filePath("ABR-1-a-analyzed.txt").toStdString());
}

// Rows are sorted from the loudest level down whatever the column order, and the index refers to
// the sorted rows: 20 in columns 20, 30, 40 is row 2.
TEST_F(Corpus, TrainingPairRowsAndThresholdIndex) {
    struct Case {
        std::vector<int> levels;  // column order
        std::string companion;
        std::vector<int> rows;     // levels of the real rows, in order
        int64_t index;
    };
    const std::vector<Case> cases = {
        {{90, 80, 70}, "Threshold (dB SPL): 80;75;", {90, 80, 70}, 1},
        {{20, 30, 40}, "Threshold (dB SPL): 20;25;", {40, 30, 20}, 2},
        {{20, 30, 40}, "Threshold (dB SPL): 25;30;", {40, 30, 20}, 2},  // not a level: the lowest
        {{20, 30, 40}, "no statement", {40, 30, 20}, 2},
        {{90, 85, 80, 75, 70, 65, 60, 55, 50, 45, 40, 35}, "Threshold (dB SPL): 45;50;",
         {90, 85, 80, 75, 70, 65, 60, 55, 50, 45, 40, 35}, 9},
    };
    for (const auto& c : cases) {
        qmv_fixture::Recording r;
        r.levels = c.levels;
        // Each column is constant at its level plus 0.25, so a row's value tells which level it
        // holds, and a float stores it exactly.
        for (int l : c.levels) r.columns.push_back(std::vector<double>(300, l + 0.25));
        r.sample_line = "SAMPLE (\xb5sec): 40";  // unreadable in the rendering: no period, no error
        const auto pair = corpus_reader::parse_abr_text(qmv_fixture::text(r), c.companion, "r.txt");
        ASSERT_TRUE(pair.has_value());
        // Three levels are padded with zero rows to 10, while twelve levels stay 12. The 300
        // samples are cut to 256; the 200 samples of the file test below stay 200.
        const int64_t rows = std::max<int64_t>(static_cast<int64_t>(c.levels.size()), 10);
        EXPECT_EQ(pair->waveforms.sizes(), (std::vector<int64_t>{1, 1, rows, 256}));
        EXPECT_EQ(pair->waveforms.scalar_type(), at::kFloat);
        for (size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_TRUE(pair->waveforms[0][0][static_cast<int64_t>(i)].eq(c.rows[i] + 0.25).all().item<bool>());
        for (int64_t i = static_cast<int64_t>(c.rows.size()); i < rows; ++i)
            EXPECT_TRUE(pair->waveforms[0][0][i].eq(0).all().item<bool>());
        EXPECT_EQ(pair->threshold_index, c.index);
    }
}

TEST_F(Corpus, FilesAndTheOrderOfChecks) {
    qmv_fixture::Recording r = qmv_fixture::sweep(90, 3, 200);
    r.freq_line = "FREQ:  8.00";
    const std::string rec = put("ABR-2-a.txt", qmv_fixture::text(r));
    const std::string bad = put("ABR-3-a.txt", "no header at all\n");
    // Without a companion there is no result, header or not.
    EXPECT_EQ(corpus_reader::parse_abr_file(rec), std::nullopt);
    EXPECT_EQ(corpus_reader::parse_abr_file(bad), std::nullopt);
    put("ABR-2-a-analyzed.txt", "Threshold (dB SPL): 80;85;\n");
    const auto pair = corpus_reader::parse_abr_file(rec);
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(pair->waveforms.sizes(), (std::vector<int64_t>{1, 1, 10, 200}));
    EXPECT_EQ(pair->threshold_index, 1);
    // The same file gave no result above. ABR-2-a-analyzed.txt now serves as its companion by the
    // first-by-name rule, so parsing goes on and reaches the missing header.
    EXPECT_EQ(error_text([&] { corpus_reader::parse_abr_file(bad); }),
              "RuntimeError: Could not determine the stimulus levels from ABR file");
    qmv_fixture::Recording ragged = r;
    ragged.columns[2].pop_back();
    // The NaN marks the last field of the last row, so that the search below can find that field
    // and cut it out with its tab. That row is left with 2 fields for 3 levels.
    ragged.columns[2].push_back(NAN);
    std::string text = qmv_fixture::text(ragged);
    text.replace(text.rfind("\tnan"), 4, "");
    EXPECT_EQ(error_text([&] { corpus_reader::parse_abr_text(text, "", "q.txt"); }),
              "ValueError: q.txt: non-blank line 211, column 3: 2 fields for 3 levels");
    // A search from position 0 backwards yields 0 just when the message starts with the given
    // words, so the rest of the message stays open.
    EXPECT_EQ(error_text([&] { corpus_reader::parse_abr_file(dir.filePath("none.txt").toStdString()); })
                  .rfind("RuntimeError: cannot read", 0),
              0u);
}

}  // namespace
