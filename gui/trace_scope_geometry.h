#pragma once
// The arithmetic of the ABR viewer, free of widgets: where the traces stand,
// which sample lies under a marker, where a value is drawn, and the texts of
// the overlays. A computation without a finite result gives no value, so the
// caller can leave the step undone.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trace_scope {

// Baselines of n traces in a view of the given height, topmost first:
// spacing 0.8 * height / n, the first 1.2 spacings below the top.
std::vector<double> stack_baselines(size_t n, double height);

// The sample under a marker whose left edge is at left_x: its centre
// (left_x + marker_width / 2) less a 5 % pad, over width / (samples - 1) *
// x_scale pixels per sample, rounded half to even and clamped to the trace.
// None with fewer than two samples or without a finite sample spacing.
std::optional<int64_t> sample_index_at(double left_x, double marker_width, double width, size_t samples,
                                       double x_scale);

// The x of sample index: index * width / (samples - 1) * x_scale + 5 % pad.
std::optional<double> sample_x(double index, double width, size_t samples, double x_scale);

// The height at which the displayed (inverted) value v is drawn:
// v / norm * y_scale * height / traces + baseline + offset. None unless finite.
std::optional<double> trace_y(double v, double norm, double y_scale, double height, size_t traces,
                              double baseline, double offset);

// The sample nearest a latency in ms at the given sample period in us, half
// to even. None unless the period is positive and the result finite.
std::optional<int64_t> sample_at_latency(double latency_ms, double period_us);

// "10.24 mSec": mean samples x period (us) / 1000 / x_scale, two decimals.
std::string time_span_text(double mean_samples, double period_us, double x_scale);
// The unit an experiment's frequency is held in: QMV recordings carry
// kilohertz, HDF5 recordings hertz (kept as stored).
enum class FrequencyUnit { kilohertz, hertz };

// "Frequency Blinded", or the frequency in kilohertz as "%3.2f kHz"
// (8000 Hz shows as "8.00 kHz").
std::string frequency_text(bool blinded, double frequency, FrequencyUnit unit = FrequencyUnit::kilohertz);

// The marker colour of a pair: ten colours, taken in turn.
const char* marker_color(size_t point_number);

}  // namespace trace_scope
