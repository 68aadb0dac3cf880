/*
 * Converts between samples and pixels for the viewer and formats its overlay texts, without
 * keeping any state. sample_x and sample_index_at are inverses up to rounding and clamping, so
 * their pad and spacing must change together. Placing a marker goes from latency to sample to x,
 * and dragging goes back from x to sample.
 */
#include "gui/trace_scope_geometry.h"

#include <cmath>

#include "utils/rounding.h"
#include "utils/text_form.h"

namespace trace_scope {

namespace {

std::optional<double> finite(double v) { return std::isfinite(v) ? std::optional<double>(v) : std::nullopt; }

}  // namespace

// Pixel rows count downwards, so a higher index lies lower. Five traces in 500 pixels stand 80
// apart, from 96 to 416.
std::vector<double> stack_baselines(size_t n, double height) {
    std::vector<double> out(n);
    if (n == 0) return out;
    const double space = height / static_cast<double>(n) * 0.80;
    for (size_t i = 0; i < n; ++i) out[i] = space * static_cast<double>(i) + space * 1.2;
    return out;
}

std::optional<double> sample_x(double index, double width, size_t samples, double x_scale) {
    if (samples < 2) return std::nullopt;
    // With 501 samples over 1000 pixels at scale 1, dx is 2 and sample 100 lands at 250.
    const double dx = width / static_cast<double>(samples - 1) * x_scale;
    return finite(index * dx + width * 0.05);
}

std::optional<int64_t> sample_index_at(double left_x, double marker_width, double width, size_t samples,
                                       double x_scale) {
    if (samples < 2) return std::nullopt;
    const double dx = width / static_cast<double>(samples - 1) * x_scale;
    const double at = (left_x + marker_width / 2 - width * 0.05) / dx;
    // Must precede the clamp, which would turn an infinite quotient from a zero dx into a
    // valid-looking end sample.
    if (!std::isfinite(at)) return std::nullopt;
    const double last = static_cast<double>(samples - 1);
    const double index = std::min(std::max(tarnel::round_half_even(at), 0.0), last);
    return static_cast<int64_t>(index);
}

std::optional<double> trace_y(double v, double norm, double y_scale, double height, size_t traces,
                              double baseline, double offset) {
    if (traces == 0 || norm == 0.0 || !std::isfinite(norm)) return std::nullopt;
    return finite(v / norm * y_scale * height / static_cast<double>(traces) + baseline + offset);
}

std::optional<int64_t> sample_at_latency(double latency_ms, double period_us) {
    // Written as a negation so that a NaN period is refused too.
    if (!(period_us > 0)) return std::nullopt;
    // 2 ms at a period of 40 us gives 0.002 * 25000, sample 50.
    const double k = tarnel::round_half_even(latency_ms / 1e3 * (1e6 / period_us));
    // The bound keeps the conversion to int64_t within range.
    if (!std::isfinite(k) || std::fabs(k) > 1e15) return std::nullopt;
    return static_cast<int64_t>(k);
}

std::string time_span_text(double mean_samples, double period_us, double x_scale) {
    // 256 samples of 40 us span 10.24 ms; an x_scale of 2 halves that to 5.12.
    return tarnel::text::fixed(mean_samples * period_us / 1000 / x_scale, 2) + " mSec";
}

std::string frequency_text(bool blinded, double frequency, FrequencyUnit unit) {
    if (blinded) return "Frequency Blinded";
    std::string s = tarnel::text::fixed(unit == FrequencyUnit::hertz ? frequency / 1000 : frequency, 2);
    while (s.size() < 3) s.insert(s.begin(), ' ');
    return s + " kHz";
}

const char* marker_color(size_t point_number) {
    static const char* const colors[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                         "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
    return colors[point_number % 10];
}

}  // namespace trace_scope
