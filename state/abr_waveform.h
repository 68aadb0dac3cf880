#pragma once
// One averaged ABR trace at one stimulus level: raw samples, the band-pass
// setting it is read through, peak and notch marks, threshold marks and the
// display state with which it paints itself into the ABR viewer.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/abr_records.h"

class QPainter;
class ABRExperiment;
struct TraceSprite;

// Fields every waveform has. ABRWaveform is the only kind of waveform.
struct Waveform {
    double level = 0.0;                   // stimulus level, dB
    std::vector<double> data;             // raw samples, never written after construction
    double d_time = 0.0;                  // stored and returned as given; no time axis uses it
    std::weak_ptr<ABRExperiment> parent;  // the owning experiment; never owned from here
    MarkList peaks;
    MarkList notches;
    std::optional<double> scale;          // declared for waveforms, assigned nowhere
    bool is_thr = false;                  // marked as the experiment's threshold level
};

class ABRWaveform : public Waveform {
public:
    // Does not add the waveform to parent: the creator calls add_waveform next.
    ABRWaveform(double level, std::vector<double> data, double dt,
                const std::shared_ptr<ABRExperiment>& parent);

    // Display state (the viewer reads and writes these directly).
    double offset = 0.0;            // vertical shift of the drawn trace, pixels
    double x_scale = 1.0;
    double y_scale = 0.3;
    std::optional<double> _x;       // x given to the last draw
    std::optional<double> _y;       // y given to the last draw: the row's baseline
    std::optional<WaveformFilterDict> filter;  // none: read unfiltered
    std::optional<double> y_pos;    // device y of the first drawn point
    bool thr_set_manually = false;  // the threshold mark came from the user

    double get_level() const { return level; }
    double get_dt() const { return d_time; }
    std::shared_ptr<ABRExperiment> get_parent() const { return parent.lock(); }
    std::size_t size() const { return data.size(); }
    bool thr_set_by_user() const { return thr_set_manually; }

    // A guess table replaces the list (ascending wave number; a table entry
    // without "x" or "y" throws KeyError after the earlier waves are stored);
    // a list of pairs replaces it as given; no value leaves it unchanged.
    void set_peaks(const WaveformGuessEntry& peaks);
    void set_notches(const WaveformGuessEntry& notches);
    // Copies of the marks; inverted negates y (the default, unlike get_data).
    MarkList get_peaks(bool inverted = true) const;
    MarkList get_notches(bool inverted = true) const;
    void clear_peaks();
    void clear_notches();

    void set_as_threshold() { is_thr = true; }
    void clear_threshold() { is_thr = false; }

    // Throws RuntimeError("F0 must be lower than F1") when f0 >= f1, and
    // ValueError unless order >= 1 and 0 < f0 < f1 < half the parent's
    // sampling rate (RuntimeError when the experiment is gone); the setting
    // is unchanged on any error.
    void set_filter_params(double f0, double f1, int order);
    void clear_filter_params() { filter.reset(); }

    // The samples, zero-phase band-pass filtered when a filter is set, then
    // negated when inverted; always a new array. Filter failures (trace not
    // longer than the padding, bad sample period) throw ValueError.
    std::vector<double> get_data(bool inverted = false) const;
    // Time of each sample in ms; as_array false throws RuntimeError with no message.
    std::vector<double> get_time(bool as_array = false) const;

    std::optional<double> waveform_y_pos() const { return y_pos; }
    double get_offset() const { return offset; }
    void adjust_offset(double d_offset) { offset += d_offset; }
    void reset_offset() { offset = 0.0; }
    void set_x_scale(double s) { x_scale = s; }
    void reset_x_scale() { x_scale = 1.0; }
    void set_y_scale(double s);
    void reset_y_scale() { y_scale = 1.0; }
    // Throws RuntimeError while scale has never been assigned.
    double get_scale() const;

    // Strokes the trace across the painter's device with the level label at
    // its right end; a red (estimated) or green (set by the user) halo marks
    // the threshold level. Never throws: what cannot be drawn is left out.
    void draw(QPainter& p, double x, double y,
              std::optional<double> normalization_factor = std::nullopt);
    // Draws waveforms[i] at (x, ys[i]) for every i, in order, with the pixels
    // of drawing them one by one; the traces to be stroked anew are stroked
    // side by side first.
    static void draw_all(QPainter& p, const std::vector<std::shared_ptr<ABRWaveform>>& waveforms, double x,
                         const std::vector<double>& ys, std::optional<double> normalization_factor = std::nullopt);
    // The kept stroke serves repaints of a shown trace; a viewer that stops
    // showing the trace lets it go (the next draw strokes anew).
    bool keeps_stroke() const { return _trace_sprite != nullptr; }
    void forget_stroke() { _trace_sprite.reset(); }

private:
    friend class ABRExperiment;
    // The checks of set_filter_params, without changing anything.
    void check_filter_params(double f0, double f1, int order) const;
    // The parent's sampling rate in Hz.
    double sampling_rate() const;
    // The last stroke as pixels, with the geometry that made them: a repaint
    // of an unchanged trace copies them instead of stroking ~1,000 segments.
    std::shared_ptr<const TraceSprite> _trace_sprite;

    struct DrawPlan;
    // The two halves of draw: where the trace and its label land and which
    // stroke is kept (none when nothing is drawn), then the painting; a new
    // stroke is made between them.
    std::optional<DrawPlan> _plan_draw(const QPainter& p, double x, double y,
                                       std::optional<double> normalization_factor);
    void _finish_draw(QPainter& p, DrawPlan& plan);
};

namespace tarnel {
// A level as labels show it: whole numbers without decimals ("70"), others in
// their text form ("62.5").
std::string level_text(double level);
}  // namespace tarnel
