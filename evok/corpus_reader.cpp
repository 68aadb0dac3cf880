/*
 * Turns a QMV recording and its analysed companion into a training pair. parse_abr_file finds and
 * reads both files and hands their bytes to parse_abr_text. There an escaped, printable copy feeds
 * the text searches for threshold, levels, frequency and sample period, while the raw bytes with
 * normalised line ends feed the sample table. The samples then pass through a temporary
 * ABRExperiment, whose waveform order fixes both the tensor rows and the meaning of the threshold
 * index.
 */
#include "evok/corpus_reader.h"

#include <ATen/ATen.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <charconv>
#include <cmath>
#include <limits>

#include "evok/qmv_format.h"
#include "state/abr_experiment.h"

namespace corpus_reader {

namespace {

// The repeated group takes one or more two-digit levels, each closed by a semicolon, so "Threshold
// (dB SPL): 45;50;55" matches. The label holds no digit, which is why number_in on the match gives
// the first level, 45.
const QRegularExpression& threshold_pattern() {
    static const QRegularExpression re(QStringLiteral(R"(Threshold \(dB SPL\): ([0-9][0-9];)+.[0-9]+)"));
    return re;
}

const QRegularExpression& number_pattern() {
    static const QRegularExpression re(QStringLiteral(R"([-+]?(?:[0-9]*\.*[0-9]+))"));
    return re;
}

const QRegularExpression& sample_period_pattern() {
    static const QRegularExpression re(QStringLiteral(R"(SAMPLE \(.?sec\):  ?[0-9]+.(?:[0-9]+)?)"));
    return re;
}

// The number of a matched text: its first number, or none.
std::optional<double> number_in(const QString& matched) {
    const auto m = number_pattern().match(matched);
    if (!m.hasMatch()) return std::nullopt;
    const std::string s = m.captured(0).toStdString();
    // from_chars accepts a minus sign but no plus, so a leading plus is skipped. s[0] exists
    // because the pattern needs at least one digit.
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    double v = 0.0;
    const auto r = std::from_chars(first, s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;  // e.g. "1..5"
    return v;
}

std::optional<double> sample_period(const std::string& text) {
    const auto m = sample_period_pattern().match(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    if (!m.hasMatch()) return std::nullopt;
    return number_in(m.captured(0));
}

}  // namespace

std::string escaped(std::string_view bytes) {
    static const char* hex = "0123456789abcdef";
    const bool has_single = bytes.find('\'') != std::string_view::npos;
    const bool has_double = bytes.find('"') != std::string_view::npos;
    // Bytes holding both kinds of quote stay in single quotes, and just the single ones get a
    // backslash, as in Python's form of a bytes literal.
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out = "b";
    out.reserve(bytes.size() + 3);
    out += quote;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') out += "\\\\";
        else if (c == static_cast<unsigned char>(quote)) out += std::string("\\") + quote;
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c >= 32 && c <= 126) out += static_cast<char>(c);
        else out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
    }
    out += quote;
    return out;
}

std::optional<double> stated_threshold(std::string_view escaped_companion) {
    const auto m = threshold_pattern().match(
        QString::fromLatin1(escaped_companion.data(), static_cast<qsizetype>(escaped_companion.size())));
    if (!m.hasMatch()) return std::nullopt;
    return number_in(m.captured(0));
}

std::optional<std::string> companion_of(const std::string& recording_path) {
    const QFileInfo info(QString::fromStdString(recording_path));
    const QDir folder = info.absoluteDir();
    // completeBaseName cuts at the last dot only, so run.1.txt looks for run.1-analyzed.txt.
    const QString own = folder.filePath(info.completeBaseName() + "-analyzed.txt");
    if (QFileInfo(own).isFile()) return own.toStdString();
    const QStringList names =
        folder.entryList({QStringLiteral("*-analyzed.txt")}, QDir::Files | QDir::CaseSensitive, QDir::Name);
    if (names.isEmpty()) return std::nullopt;
    return folder.filePath(names.first()).toStdString();
}

std::optional<ABRTrainingPair> parse_abr_file(const std::string& filepath) {
    const std::string recording = trace_reader::read_file_bytes(filepath);
    const auto companion = companion_of(filepath);
    if (!companion) return std::nullopt;
    return parse_abr_text(recording, trace_reader::read_file_bytes(*companion), filepath);
}

std::optional<ABRTrainingPair> parse_abr_text(std::string_view recording, std::optional<std::string_view> companion,
                                              const std::string& filepath) {
    if (!companion) return std::nullopt;
    const std::optional<double> threshold = stated_threshold(escaped(*companion));
    const std::string text = escaped(recording);
    const std::vector<int> levels = trace_reader::qmv_levels(text);
    const double frequency = trace_reader::qmv_frequency(text);
    // NaN stands for a period that was not found; the tensor is filled without using the period.
    const double period = sample_period(text).value_or(std::numeric_limits<double>::quiet_NaN());
    std::vector<std::vector<double>> columns =
        trace_reader::qmv_table(trace_reader::normalize_line_ends(recording), levels, filepath);

    auto experiment = std::make_shared<ABRExperiment>(filepath, frequency, period);
    std::vector<std::shared_ptr<ABRWaveform>> waves;
    for (size_t i = 0; i < levels.size(); ++i)
        waves.push_back(std::make_shared<ABRWaveform>(levels[i], std::move(columns[i]), 1.0, experiment));
    experiment->add_waveforms(std::move(waves));

    const auto& sorted = experiment->get_waveforms();
    const int64_t n = static_cast<int64_t>(sorted.size());
    const int64_t length = static_cast<int64_t>(sorted[0]->data.size());
    // The first row's length sets kept for all rows, so the copy below needs columns of equal
    // length.
    const int64_t kept = std::min<int64_t>(length, 256);
    ABRTrainingPair pair;
    // Seven levels of 400 samples give [1, 1, 10, 256], and rows 7 to 9 keep their zeros; twelve
    // levels give twelve rows, as nothing is cut on that axis. The new tensor is contiguous, so
    // row i starts at i * kept.
    pair.waveforms = at::zeros({1, 1, std::max<int64_t>(n, 10), kept}, at::kFloat);
    float* out = pair.waveforms.data_ptr<float>();
    for (int64_t i = 0; i < n; ++i)
        for (int64_t k = 0; k < kept; ++k)
            out[i * kept + k] = static_cast<float>(sorted[static_cast<size_t>(i)]->data[static_cast<size_t>(k)]);
    // Stays on the last level when no threshold was stated or no level equals it. With rows 90,
    // 80, 70, a threshold of 80 gives 1 and one of 75 gives 2.
    pair.threshold_index = n - 1;
    for (int64_t i = 0; i < n && threshold; ++i)
        if (sorted[static_cast<size_t>(i)]->level == *threshold) {
            pair.threshold_index = i;
            break;
        }
    return pair;
}

}  // namespace corpus_reader
