/*
 * Turns the text of a QMV recording into its levels, frequency, sample period and table of traces.
 * The header values are found by pattern anywhere in the text, while the table is found by
 * counting non-blank lines. Line ends must be normalised first, since the line walker splits on
 * '\n' alone and a leftover '\r' would make the last field of a row unreadable. The level list
 * must be read before the table, because it fixes how many columns each row must have. Bad input
 * ends in an exception instead of a partial result.
 */
#include "evok/qmv_format.h"

#include <QRegularExpression>
#include <QString>
#include <charconv>
#include <set>

#include "utils/errors.h"
#include "utils/regular_file.h"
#include "utils/text_form.h"

namespace trace_reader {

namespace {

using tarnel::RuntimeError;
using tarnel::ValueError;

// Patterns work on the Latin-1 text (one character per byte); digits are
// ASCII digits only.
const QRegularExpression& levels_pattern() {
    static const QRegularExpression re(QStringLiteral(R"(:LEVELS:([0-9][0-9];)+)"));
    return re;
}
const QRegularExpression& frequency_pattern() {
    static const QRegularExpression re(QStringLiteral(R"(FREQ:  ?[0-9]+.[0-9]+)"));
    return re;
}
const QRegularExpression& sample_period_pattern() {
    // The dot before sec accepts any one character, and in Latin-1 text a unit sign outside ASCII
    // is a single character. Group 1 holds the number alone.
    static const QRegularExpression re(QStringLiteral(R"(SAMPLE \(.sec\): ([0-9]+(?:\.[0-9]+)?))"));
    return re;
}

// The first match of a pattern in the text, or an empty string when none.
// The matched text is ASCII, so it converts back byte for byte.
std::string first_match(std::string_view text, const QRegularExpression& re, int group = 0,
                        bool* found = nullptr) {
    const QString s = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    const QRegularExpressionMatch m = re.match(s);
    if (found) *found = m.hasMatch();
    return m.hasMatch() ? m.captured(group).toStdString() : std::string();
}

// Only spaces count as blank, so a line holding just tabs is treated as a data line and its empty
// fields are refused.
bool is_blank(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

// A decimal number taking the whole field (surrounding blanks allowed).
bool read_number(std::string_view field, double& out) {
    const auto first = field.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    field = field.substr(first, field.find_last_not_of(' ') - first + 1);
    // std::from_chars does not accept a leading plus, so one is removed. "+-5" keeps its plus and
    // is therefore refused instead of being read as -5.
    if (field.size() > 1 && field[0] == '+' && field[1] != '-') field.remove_prefix(1);
    const auto res = std::from_chars(field.data(), field.data() + field.size(), out);
    // Both tests are needed: from_chars succeeds on "12abc" by stopping after 12, and only the end
    // pointer shows the leftover text.
    return res.ec == std::errc() && res.ptr == field.data() + field.size();
}

// Calls f(line) for every non-blank line, with its count among them from 1,
// until f returns false.
template <typename F>
void for_each_nonblank_line(std::string_view text, F f) {
    size_t count = 0;
    size_t pos = 0;
    // pos may equal the size, which yields an empty last line after a final '\n'; that line is
    // blank and skipped. The next pos is past the end and stops the loop.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        // The short circuit leaves count unchanged on blank lines, so the numbers passed to f
        // count non-blank lines only.
        if (!is_blank(line) && !f(line, ++count)) return;
        pos = end + 1;
    }
}

}  // namespace

std::string read_file_bytes(const std::string& path) { return tarnel::read_regular_file(path, max_recording_bytes); }

std::string normalize_line_ends(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r') {
            out.push_back(bytes[i]);
            continue;
        }
        out.push_back('\n');
        // Skips the '\n' of a "\r\n" pair so that it gives one line end: "a\r\n\rb" becomes
        // "a\n\nb".
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    }
    return out;
}

std::vector<int> qmv_levels(std::string_view text) {
    bool found = false;
    const std::string m = first_match(text, levels_pattern(), 0, &found);
    if (!found) throw RuntimeError("Could not determine the stimulus levels from ABR file");
    // ":LEVELS:" then "dd;" repeated: every level is two digits.
    std::vector<int> levels;
    // The digits start after the 8 characters of ":LEVELS:" and repeat every 3. In
    // ":LEVELS:90;85;", of size 14, i = 8 gives 90, i = 11 gives 85, and i = 14 ends the loop.
    for (size_t i = 8; i + 2 < m.size(); i += 3) levels.push_back((m[i] - '0') * 10 + (m[i + 1] - '0'));
    return levels;
}

double qmv_frequency(std::string_view text) {
    bool found = false;
    const std::string m = first_match(text, frequency_pattern(), 0, &found);
    if (!found) throw RuntimeError("Could not determine the frequency from ABR file");
    // "FREQ: " and, with two blanks, one more leading blank.
    const std::string value = m.substr(m[6] == ' ' ? 7 : 6);
    double f = 0.0;
    if (!read_number(value, f)) throw ValueError("could not read the frequency '" + value + "' as a number");
    return f;
}

// The period is returned in the unit the recording states, without conversion. A missing entry and
// an unreadable number give the same error.
double qmv_sample_period(std::string_view text) {
    bool found = false;
    const std::string digits = first_match(text, sample_period_pattern(), 1, &found);
    double period = 0.0;
    if (!found || !read_number(digits, period))
        throw RuntimeError("Could not determine the sample period from ABR file");
    return period;
}

std::vector<std::vector<double>> qmv_table(std::string_view text, const std::vector<int>& levels,
                                           const std::string& path) {
    // Levels serve as lookup keys for the columns, so a repeated one is refused before any row is
    // read.
    std::set<int> seen;
    for (int level : levels)
        if (!seen.insert(level).second)
            throw ValueError(path + ": level " + tarnel::text::of(level) + " is listed twice");

    std::vector<std::vector<double>> columns(levels.size());
    size_t rows = 0;
    for_each_nonblank_line(text, [&](std::string_view line, size_t number) {
        // Returning true moves on to the next line. Blank lines do not count towards the 11, so
        // extra ones in the header do not shift the start of the data.
        if (number <= 11) return true;  // ten header lines and the column titles
        const std::string where = path + ": non-blank line " + tarnel::text::of(number);
        size_t column = 0;
        size_t pos = 0;
        while (true) {
            size_t end = line.find('\t', pos);
            const bool last = end == std::string_view::npos;
            if (last) end = line.size();
            // Checked before the field is stored, which keeps columns[column] in range. A trailing
            // tab opens one more, empty field, so a full row that ends in a tab is refused here.
            if (column >= levels.size())
                throw ValueError(where + ", column " + tarnel::text::of(column + 1) +
                                 ": more fields than the " + tarnel::text::of(levels.size()) + " levels");
            double v = 0.0;
            const std::string_view field = line.substr(pos, end - pos);
            if (!read_number(field, v))
                throw ValueError(where + ", column " + tarnel::text::of(column + 1) + ": '" +
                                 std::string(field) + "' is not a number");
            columns[column++].push_back(v);
            if (last) break;
            pos = end + 1;
        }
        // A short row has already added values to some columns, but the throw discards the whole
        // table, so a returned table has columns of equal length.
        if (column != levels.size())
            throw ValueError(where + ", column " + tarnel::text::of(column + 1) + ": " +
                             tarnel::text::of(column) + " fields for " +
                             tarnel::text::of(levels.size()) + " levels");
        ++rows;
        return true;
    });
    if (rows == 0) throw ValueError(path + ": no data row");
    return columns;
}

// Only '/' separates directories here; a path without one is returned whole, and a path ending in
// '/' gives an empty name.
std::string file_name_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace trace_reader
