// The figure of a recording: every level's trace, band-passed forward only,
// lifted by its own offset so the traces stand one above the other.
#include <QImage>
#include <QString>
#include <cmath>

#include "evok/trace_reader.h"
#include "platform/figure.h"
#include "state/dsp/butterworth.h"
#include "state/dsp/linear_filter.h"
#include "utils/errors.h"
#include "utils/text_form.h"

namespace trace_reader {

namespace {

constexpr double kPeriodMs = 0.04;  // 40 us, whatever the recording says
// 4 by 5 inches at 100 dots per inch.
const QSize kFigureSize(400, 500);

}  // namespace

void old_Parser::save_figure(const std::string& savepath) const {
    using tarnel::plotting::Figure;
    Figure figure;
    const size_t n = levels.size();
    std::vector<double> offsets(n, 1.0);
    for (size_t k = 1; k < n; ++k)
        offsets[k] = std::pow(1.3, 7.5 * static_cast<double>(k) / static_cast<double>(n - 1));

    const auto sos = tarnel::dsp::butter_bandpass_sos(4, 200.0, 10000.0, 1 / (40 * 1e-6));
    std::vector<std::string> labels;
    for (size_t i = 0; i < _data.size(); ++i) {
        const std::vector<double> filtered = tarnel::dsp::sosfilt(sos, _data[i]);
        const size_t N = filtered.size();
        // N points from 0 to N * 40 us, both ends included.
        const double step = N > 1 ? static_cast<double>(N) * kPeriodMs / static_cast<double>(N - 1) : 0.0;
        std::vector<double> t, y;
        // The first sample and the second half are left out.
        for (size_t j = 1; j < N / 2; ++j) {
            t.push_back(static_cast<double>(j) * step);
            y.push_back(filtered[j] + offsets[i]);
        }
        figure.plot(std::move(t), std::move(y), Qt::black);
        labels.push_back(tarnel::text::of(_levels[i]));
    }
    figure.set_yticks(offsets, labels);
    figure.set_xlabel("Time (ms)");
    figure.set_ylabel("Level (dB)");
    figure.set_frame_visible(Figure::Side::right, false);
    figure.set_frame_visible(Figure::Side::top, false);
    figure.set_frame_visible(Figure::Side::left, false);

    const std::string path = savepath + _id + "-" + tarnel::text::of(frequency) + ".jpeg";
    const QImage image = figure.to_image(kFigureSize);
    if (!image.save(QString::fromStdString(path), "JPEG"))
        throw tarnel::RuntimeError("could not write the figure " + path);
}

}  // namespace trace_reader
