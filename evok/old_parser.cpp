// The older QMV reader: the recording as a table by level, with its own
// threshold estimate over a fixed 25 kHz sampling rate.
#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <cmath>
#include <iostream>

#include "evok/cross_covariance.h"
#include "evok/qmv_format.h"
#include "evok/threshold_fit.h"
#include "evok/trace_reader.h"
#include "state/dsp/butterworth.h"
#include "state/dsp/linear_filter.h"
#include "utils/errors.h"
#include "utils/text_form.h"

namespace trace_reader {

namespace {

constexpr double kCriterion = 0.35;

// The band-pass of the estimate and the figure: order 4, 200 Hz to 10 kHz,
// for a 40 us sample period whatever the recording's.
tarnel::dsp::Sections legacy_bandpass() {
    // 1 / (40 * 1e-6) is 25000 Hz, which leaves the 10 kHz edge below the 12.5 kHz Nyquist
    // frequency.
    return tarnel::dsp::butter_bandpass_sos(4, 200.0, 10000.0, 1 / (40 * 1e-6));
}

}  // namespace

// The body reads the member filepath, because the parameter path has already been moved from.
old_Parser::old_Parser(std::string path) : filepath(std::move(path)) {
    set_id(nullptr);
    read(read_file_bytes(filepath));
}

// Here the path is not opened: the recording comes from bytes, and read uses the path in the
// messages of table errors.
old_Parser::old_Parser(std::string path, std::string_view bytes) : filepath(std::move(path)) {
    set_id(nullptr);
    read(bytes);
}

// The order matters: the table needs the levels to know its columns, and the threshold estimate
// works on _levels and _data, so it comes last.
void old_Parser::read(std::string_view bytes) {
    const std::string text = normalize_line_ends(bytes);
    const std::vector<int> parsed = qmv_levels(text);
    _levels = parsed;
    levels = parsed;
    frequency = std::floor(qmv_frequency(text));
    _data = qmv_table(text, _levels, filepath);
    const corlev_cutoff::ThresholdEstimate e = calculate_threshold();
    threshold = e.threshold;
    case_ = e.CASE;
    flag = e.FLAG;
}

// Only the file name is searched, so a directory that happens to match cannot supply the number:
// "x/ABR-123-4" gives "123".
std::string old_Parser::id_from_path(const std::string& filepath) {
    static const QRegularExpression re(QStringLiteral("ABR-([0-9]+)-"));
    const std::string name = file_name_of(filepath);
    const auto m = re.match(QString::fromStdString(name));
    if (!m.hasMatch()) throw tarnel::ValueError("no recording number in file name: " + name);
    return m.captured(1).toStdString();
}

// The position of a level in _levels is also its index in _data. qmv_table refuses repeated
// levels, so the first hit is the only one. The trace is returned as a copy.
std::vector<double> old_Parser::operator[](int level) const {
    const auto it = std::find(_levels.begin(), _levels.end(), level);
    if (it == _levels.end()) throw tarnel::KeyError(tarnel::text::of(level));
    return _data[static_cast<size_t>(it - _levels.begin())];
}

std::vector<std::vector<double>> old_Parser::values() const { return _data; }

std::vector<std::pair<int, std::vector<double>>> old_Parser::items() const {
    std::vector<std::pair<int, std::vector<double>>> out;
    for (size_t i = 0; i < _levels.size(); ++i) out.emplace_back(_levels[i], _data[i]);
    return out;
}

std::pair<std::string, std::string> old_Parser::diagnostics() const {
    std::cout << filepath << "\n"
              << "Threshold:  " << tarnel::text::of(threshold) << "\n"
              << "CASE:  " << case_ << "\n"
              << "FLAG:  " << flag << std::endl;
    return {case_, flag};
}

std::vector<double> old_Parser::_xcov(const std::vector<double>& x, const std::vector<double>& y) {
    return corlev_cutoff::xcov(x, y);
}

std::pair<std::vector<double>, std::vector<double>> old_Parser::_calculate_corr_level_function_vesk_version()
    const {
    std::vector<double> lv(_levels.begin(), _levels.end());
    corlev_cutoff::CorrLevelCurve c = corlev_cutoff::corr_level_curve(lv, _data);
    return {std::move(c.levels), std::move(c.corrmat)};
}

// Scores each trace against the next one in the list, so n levels give n - 1 points. Writing the
// loop test as i + 1 < n keeps it right for an empty table, where the unsigned n - 1 would wrap
// around.
std::pair<std::vector<double>, std::vector<double>> old_Parser::_calculate_corr_level_function() const {
    const size_t n = _data.size();
    std::vector<double> lv, corrmat;
    const auto sos = legacy_bandpass();
    for (size_t i = 0; i + 1 < n; ++i) {
        std::vector<double> x = tarnel::dsp::sosfilt(sos, _data[i]);
        std::vector<double> y = tarnel::dsp::sosfilt(sos, _data[i + 1]);
        // Both traces are cut to their first third after filtering, rounded down: 244 samples
        // leave 81.
        x.resize(x.size() / 3);
        y.resize(y.size() / 3);
        const std::vector<double> corr = _xcov(x, y);
        // With one value for each lag from -(n - 1) to n - 1, the middle element is lag 0: 81
        // samples give 161 values, and index 80 is lag 80 - 80 = 0.
        corrmat.push_back(corr[corr.size() / 2]);
        // A pair is filed under the level of its first trace, so the last level has no point of
        // its own.
        lv.push_back(_levels[i]);
    }
    return {lv, corrmat};
}

// The curve comes from the vesk version, not from the lag-0 function above. An estimate without a
// threshold is reported on standard output but still returned, so its CASE and FLAG reach the
// caller.
corlev_cutoff::ThresholdEstimate old_Parser::calculate_threshold() const {
    auto [lv, corrmat] = _calculate_corr_level_function_vesk_version();
    const corlev_cutoff::CorrLevelCurve curve{std::move(lv), std::move(corrmat)};
    corlev_cutoff::ThresholdEstimate e =
        corlev_cutoff::fit_threshold(curve, kCriterion, /*report_fallbacks=*/false).estimate;
    if (!e.threshold) std::cout << "Threshold could not be determined" << std::endl;
    return e;
}

}  // namespace trace_reader
