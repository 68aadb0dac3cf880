/*
 * Exercises single waveforms first and then the experiment that holds them. A waveform keeps raw
 * samples, marks, display scales and an optional filter, and it filters only when its signal is
 * read, taking the sample period from its parent experiment. The experiment keeps its waveforms
 * ordered by level, passes filters and guess tables on to them, and derives the threshold and
 * normalization from them. The parent link does not own the experiment, so each test holds the
 * experiment for as long as it needs time axes or filtering.
 */
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <cmath>
#include <limits>

#include "state/abr_experiment.h"
#include "state/abr_waveform.h"
#include "utils/errors.h"

using namespace tarnel;

using tarnel::test_support::message_of;

namespace {

using Exp = std::shared_ptr<ABRExperiment>;
using Wave = std::shared_ptr<ABRWaveform>;

// The period is in microseconds, so the default 40 means 25 kHz and an upper filter edge must stay
// below 12500 Hz.
Exp experiment(double period = 40.0) { return std::make_shared<ABRExperiment>("a.txt", 16.0, period); }

// Builds a waveform and attaches it, which are two separate steps. The returned pointer does not
// keep e alive; the caller must hold the experiment. The default trace is 244 zeros, long enough
// for the filters used here.
Wave add(const Exp& e, double level, std::vector<double> data = std::vector<double>(244, 0.0)) {
    auto w = std::make_shared<ABRWaveform>(level, std::move(data), 1.0, e);
    e->add_waveform(w);
    return w;
}

// Spreads the given number of cycles over n samples, starting at dc. The last sample lies one step
// before the end of the final cycle, so the end point is not repeated.
std::vector<double> sine(size_t n, double cycles = 3.0, double dc = 0.0) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = dc + std::sin(2 * M_PI * cycles * static_cast<double>(i) / n);
    return v;
}

// The alternative is tested first because std::get throws when the variant holds something else,
// such as a text or no value.
bool is_level(const ExperimentThreshold& t, double level) {
    return std::holds_alternative<double>(t) && std::get<double>(t) == level;
}
bool is_text(const ExperimentThreshold& t, const char* text) {
    return std::holds_alternative<std::string>(t) && std::get<std::string>(t) == text;
}

}  // namespace

// ---- waveform record ------------------------------------------------------

TEST(ABRWaveform, StartsWithEmptyMarksNoFilterAndDefaultDisplay) {
    auto e = experiment();
    ABRWaveform w(70.0, std::vector<double>(244, 0.5), 1.0, e);
    EXPECT_EQ(w.get_level(), 70.0);
    EXPECT_EQ(w.get_dt(), 1.0);
    EXPECT_EQ(w.get_parent(), e);
    EXPECT_EQ(w.size(), 244u);
    EXPECT_TRUE(w.peaks.empty());
    EXPECT_TRUE(w.notches.empty());
    EXPECT_FALSE(w.filter);
    EXPECT_FALSE(w.is_thr);
    EXPECT_FALSE(w.thr_set_by_user());
    EXPECT_EQ(w.offset, 0.0);
    EXPECT_EQ(w.x_scale, 1.0);
    EXPECT_EQ(w.y_scale, 0.3);
    EXPECT_FALSE(w._x);
    EXPECT_FALSE(w._y);
    EXPECT_FALSE(w.waveform_y_pos());
    EXPECT_EQ(e->size(), 0u);  // the constructor does not add it
}

TEST(ABRWaveform, GuessTableIsStoredByWaveNumberAndReadInverted) {
    auto e = experiment();
    auto w = add(e, 70);
    // Wave 3 is written first but stored second, since the order follows the wave number. The
    // stored list carries no numbers: with wave 2 absent, wave 3 sits at index 1.
    w->set_peaks(WaveformGuessDict{{3, {{"x", 3.9}, {"y", 0.2}}}, {1, {{"x", 1.5}, {"y", 0.4}}}});
    EXPECT_EQ(w->peaks, (MarkList{{1.5, 0.4}, {3.9, 0.2}}));
    EXPECT_EQ(w->get_peaks(), (MarkList{{1.5, -0.4}, {3.9, -0.2}}));
    EXPECT_EQ(w->get_peaks(false), (MarkList{{1.5, 0.4}, {3.9, 0.2}}));

    auto copy = w->get_peaks(false);
    copy.clear();
    EXPECT_EQ(w->peaks.size(), 2u);
}

TEST(ABRWaveform, MarkListsEmptyMapsAndNoValue) {
    auto e = experiment();
    auto w = add(e, 70);
    w->set_notches(MarkList{{4.0, 0.1}, {2.0, 0.3}});
    EXPECT_EQ(w->notches, (MarkList{{4.0, 0.1}, {2.0, 0.3}}));  // not re-sorted
    EXPECT_EQ(w->get_notches(), (MarkList{{4.0, -0.1}, {2.0, -0.3}}));
    // No value and an empty table mean different things: the first leaves the two marks alone, the
    // second removes them.
    w->set_notches(std::monostate{});
    EXPECT_EQ(w->notches.size(), 2u);
    w->set_notches(WaveformGuessDict{});
    EXPECT_TRUE(w->notches.empty());

    w->set_peaks(MarkList{{1.0, 1.0}});
    w->clear_peaks();
    EXPECT_TRUE(w->get_peaks().empty());
}

TEST(ABRWaveform, GuessEntryWithoutCoordinateFailsAfterEarlierWaves) {
    auto e = experiment();
    auto w = add(e, 70);
    w->set_peaks(MarkList{{9.0, 9.0}});
    // Wave 1 is complete, wave 2 lacks y and wave 3 is complete again. The old mark at 9.0 is
    // dropped, wave 1 is stored, wave 2 throws and wave 3 is not reached, so a failed call leaves
    // a partial list and not the previous one.
    const WaveformGuessDict table{{1, {{"x", 1.0}, {"y", 2.0}}}, {2, {{"x", 3.0}}}, {3, {{"x", 5.0}, {"y", 6.0}}}};
    EXPECT_EQ(message_of<KeyError>([&] { w->set_peaks(table); }), "y");
    EXPECT_EQ(w->peaks, (MarkList{{1.0, 2.0}}));
}

TEST(ABRWaveform, ThresholdMarkLeavesTheManualFlag) {
    auto e = experiment();
    auto w = add(e, 70);
    w->thr_set_manually = true;
    // Marking and clearing change is_thr alone; code that wants the manual flag changed has to set
    // it separately.
    w->set_as_threshold();
    EXPECT_TRUE(w->is_thr);
    w->clear_threshold();
    EXPECT_FALSE(w->is_thr);
    EXPECT_TRUE(w->thr_set_by_user());
}

TEST(ABRWaveform, FilterSettingIsCheckedBeforeItChanges) {
    struct Case {
        double f0, f1;
        int order;
        bool runtime;  // RuntimeError (the edges' order) or ValueError
    };
    const double nan = std::nan("");
    // The NaN rows expect ValueError, not the RuntimeError about the edges' order: a comparison
    // such as F0 >= F1 is false for NaN, so they pass that check and are stopped by a later one.
    const Case rejected[] = {
        {300, 300, 2, true},  {3000, 300, 2, true},  // lower not below upper
        {0, 3000, 4, false},  {-10, 3000, 4, false},  // not above 0
        {300, 12500, 4, false}, {300, 20000, 4, false},  // not below half of 25 kHz
        {300, 3000, 0, false}, {300, 3000, -1, false},  // no order
        {nan, 3000, 4, false}, {300, nan, 4, false},
    };
    auto e = experiment(40.0);
    auto w = add(e, 70);
    // An accepted filter is put in place first, so that each rejection below can be seen to leave
    // it unchanged.
    w->set_filter_params(300, 3000, 4);
    ASSERT_EQ(w->filter, (WaveformFilterDict{300, 3000, 4}));
    for (const Case& c : rejected) {
        SCOPED_TRACE(testing::Message() << c.f0 << " " << c.f1 << " " << c.order);
        if (c.runtime)
            EXPECT_EQ(message_of<RuntimeError>([&] { w->set_filter_params(c.f0, c.f1, c.order); }),
                      "F0 must be lower than F1");
        else
            EXPECT_THROW(w->set_filter_params(c.f0, c.f1, c.order), ValueError);
        EXPECT_EQ(w->filter, (WaveformFilterDict{300, 3000, 4}));
    }
    // 12499 is just under half of 25 kHz, and 1 is the lowest order accepted.
    w->set_filter_params(100, 12499, 1);
    EXPECT_EQ(w->filter, (WaveformFilterDict{100, 12499, 1}));
    w->clear_filter_params();
    EXPECT_FALSE(w->filter);
}

TEST(ABRWaveform, ScaleIsNeverAssigned) {
    auto e = experiment();
    auto w = add(e, 70);
    EXPECT_THROW(w->get_scale(), RuntimeError);
}

TEST(ABRWaveform, DisplayScalesAndOffset) {
    auto e = experiment();
    auto w = add(e, 70);
    w->set_y_scale(1.0);
    // The setter stores its argument minus 0.7. In binary floating point 1.0 - 0.7 is not the same
    // double as 0.3, so setting 1.0 does not give back exactly the initial scale.
    EXPECT_EQ(w->y_scale, 1.0 - 0.7);
    EXPECT_NE(w->y_scale, 0.3);
    // Results below zero are cut off at 0: 0.5 - 0.7 would be -0.2. The horizontal scale has no
    // such floor and keeps -2.0 further down.
    for (double s : {0.5, 0.7, -3.0}) {
        w->set_y_scale(s);
        EXPECT_EQ(w->y_scale, 0.0) << s;
    }
    // The reset stores 1.0 directly, without subtracting 0.7, and so differs from the initial 0.3.
    w->reset_y_scale();
    EXPECT_EQ(w->y_scale, 1.0);
    w->set_x_scale(-2.0);
    EXPECT_EQ(w->x_scale, -2.0);
    w->reset_x_scale();
    EXPECT_EQ(w->x_scale, 1.0);
    // Adjustments add up, 5 + 5 - 3 = 7, rather than replace each other.
    w->adjust_offset(5);
    w->adjust_offset(5);
    w->adjust_offset(-3);
    EXPECT_EQ(w->get_offset(), 7.0);
    w->reset_offset();
    EXPECT_EQ(w->get_offset(), 0.0);
}

// ---- signal access ------------------------------------------------------------

TEST(WaveformSignal, UnfilteredReadingIsACopy) {
    const auto raw = sine(244, 2.0, 0.3);
    auto e = experiment();
    auto w = add(e, 70, raw);
    auto data = w->get_data();
    EXPECT_EQ(data, raw);
    data[0] = 99;
    EXPECT_EQ(w->data, raw);
    auto inverted = w->get_data(true);
    for (size_t i = 0; i < raw.size(); ++i) EXPECT_EQ(inverted[i], -raw[i]);
}

TEST(WaveformSignal, FilteredReadingIsZeroPhaseAndRevertsWhenCleared) {
    // A symmetric pulse on a constant offset in the middle of a long trace.
    std::vector<double> raw(501, 2.0);
    // At its cut ends the pulse has fallen to exp(-5), about 0.007, so the cut adds hardly any
    // step of its own.
    for (int i = -10; i <= 10; ++i) raw[250 + i] += std::exp(-i * i / 20.0);
    auto e = experiment(40.0);
    auto w = add(e, 70, raw);
    w->set_filter_params(300, 3000, 2);
    const auto y = w->get_data();
    // A single forward pass would delay the peak. Filtering forward and backward cancels the
    // delay, so the maximum stays at sample 250, the middle of 501.
    EXPECT_EQ(std::max_element(y.begin(), y.end()) - y.begin(), 250);
    EXPECT_EQ(w->data, raw);  // samples stay raw
    const auto inv = w->get_data(true);
    for (size_t i = 0; i < y.size(); ++i) EXPECT_EQ(inv[i], -y[i]);
    w->clear_filter_params();
    EXPECT_EQ(w->get_data(), raw);
}

TEST(WaveformSignal, ConstantTraceFiltersToAboutZero) {
    auto e = experiment(40.0);
    // A band-pass has no gain at zero frequency, and the odd extension of a constant is the same
    // constant, 2*3.5 - 3.5 = 3.5, so the ends cause no transient either.
    auto w = add(e, 70, std::vector<double>(244, 3.5));
    w->set_filter_params(300, 3000, 4);
    for (double v : w->get_data()) EXPECT_NEAR(v, 0.0, 1e-9);
}

TEST(WaveformSignal, TraceNotLongerThanThePaddingCannotBeFiltered) {
    auto e = experiment(40.0);
    auto w = add(e, 70, std::vector<double>(27, 1.0));
    // The setting is accepted although the trace is too short for it; the length matters only when
    // the signal is read.
    w->set_filter_params(300, 3000, 4);  // 9 taps, padding 27
    EXPECT_THROW(w->get_data(), ValueError);
    w->clear_filter_params();
    EXPECT_EQ(w->get_data().size(), 27u);
}

TEST(WaveformSignal, TimeAxisInMilliseconds) {
    auto e = experiment(40.0);
    auto w = add(e, 70);
    const auto t = w->get_time(true);
    ASSERT_EQ(t.size(), 244u);
    EXPECT_EQ(t.front(), 0.0);
    // The last of 244 samples has index 243, and 243 * 0.04 ms = 9.72 ms.
    EXPECT_DOUBLE_EQ(t.back(), 9.72);
    for (size_t i = 1; i < t.size(); ++i) EXPECT_NEAR(t[i] - t[i - 1], 0.04, 1e-12);
    // Only milliseconds are supported. Leaving the argument out acts like false and throws with an
    // empty message.
    EXPECT_EQ(message_of<RuntimeError>([&] { w->get_time(); }), "");
    EXPECT_EQ(message_of<RuntimeError>([&] { w->get_time(false); }), "");
}

// A period of 0 is a division by zero; below 0 or NaN it is a bad value.
TEST(WaveformSignal, SamplePeriodOfZeroOrLessIsRefused) {
    // Turns the outcome of a call into text, so that different error types, or no error, can be
    // compared with one table column.
    const auto kind_of = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const std::exception& e) {
            return tarnel::error_kind(e);
        }
        return "nothing";
    };
    struct Case {
        double period;
        const char* kind;
    };
    // -0.0 compares equal to 0.0 and therefore counts as a division by zero, not as a negative
    // period.
    for (const Case k : {Case{0.0, "ZeroDivisionError"}, Case{-0.0, "ZeroDivisionError"}, Case{-40.0, "ValueError"},
                         Case{std::nan(""), "ValueError"}}) {
        SCOPED_TRACE(k.period);
        auto e = experiment(40.0);
        auto w = add(e, 70, sine(244));
        w->set_filter_params(300, 3000, 2);
        // The filter is set while the period is still valid, then the period is overwritten
        // directly. Despite its name, sample_rate holds the period in microseconds. The waveform
        // looks it up in the parent on each call, so the new value takes effect at once.
        e->sample_rate = k.period;
        EXPECT_EQ(kind_of([&] { w->get_time(true); }), k.kind);
        EXPECT_EQ(kind_of([&] { w->get_data(); }), k.kind);
        EXPECT_EQ(kind_of([&] { w->set_filter_params(300, 3000, 4); }), k.kind);
        EXPECT_EQ(w->filter, (WaveformFilterDict{300, 3000, 2}));
        EXPECT_EQ(kind_of([&] { sampling_rate_hz(k.period); }), k.kind);
    }
    // 1e6 / 40 = 25000.
    EXPECT_EQ(sampling_rate_hz(40.0), 25000.0);
}

TEST(WaveformSignal, ParentLinkNeverDangles) {
    Wave w;
    {
        auto e = experiment();
        // The waveform outlives e, whose last owner ends with this block.
        w = add(e, 70, sine(244));
    }
    // The experiment is gone: the waveform knows and says so instead of
    // reading freed memory.
    EXPECT_EQ(w->get_parent(), nullptr);
    EXPECT_THROW(w->get_time(true), RuntimeError);
    EXPECT_EQ(w->get_data(), sine(244));  // unfiltered reading needs no parent
}

// ---- experiment -------------------------------------------------------------

TEST(ABRExperiment, NewExperimentIsEmpty) {
    auto e = experiment();
    EXPECT_EQ(e->size(), 0u);
    EXPECT_TRUE(e->get_waveforms().empty());
    EXPECT_TRUE(e->get_levels().empty());
    EXPECT_TRUE(e->items().empty());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(e->get_threshold()));
    // The maximum over no waveforms is minus infinity, not 0 and not an error, so callers must
    // expect it before they scale by it.
    EXPECT_EQ(e->get_normalization_factor(), -std::numeric_limits<double>::infinity());
    EXPECT_FALSE(e->get_average_waveform_length());
    EXPECT_FALSE(e->get_filter_params());
    EXPECT_FALSE(e->get_threshold_prediction_method());
    EXPECT_EQ(e->get_filepath(), "a.txt");
    EXPECT_EQ(e->get_frequency(), 16.0);
    EXPECT_EQ(e->get_sample_rate(), 40.0);
    e->set_threshold_prediction_method("manual");
    EXPECT_EQ(e->get_threshold_prediction_method(), "manual");
}

TEST(ABRExperiment, KeepsWaveformsLoudestFirstAndStable) {
    auto e = experiment();
    auto w30 = add(e, 30), w80 = add(e, 80), w50 = add(e, 50);
    EXPECT_EQ(e->get_levels(), (std::vector<double>{80, 50, 30}));
    EXPECT_EQ(e->items().front().first, 80);
    EXPECT_EQ(e->items().front().second, w80);

    auto a = add(e, 60), b = add(e, 60);
    // Equal levels keep the order in which they were added: the list is now 80, a, b, 50, 30.
    EXPECT_EQ(e->get_waveforms()[1], a);
    EXPECT_EQ(e->get_waveforms()[2], b);

    // Appending through the list counts at once and is sorted only by the next add.
    e->get_waveforms().push_back(std::make_shared<ABRWaveform>(90, std::vector<double>{1}, 1.0, e));
    EXPECT_EQ(e->size(), 6u);
    EXPECT_EQ(e->get_levels().back(), 90);
    // Adding sorts the whole list, not just the new entry, which moves the 90 from the end to the
    // front.
    add(e, 10);
    EXPECT_EQ(e->get_levels(), (std::vector<double>{90, 80, 60, 60, 50, 30, 10}));

    EXPECT_THROW(e->add_waveform(nullptr), ValueError);
}

TEST(ABRExperiment, ThresholdStates) {
    auto e = experiment();
    auto w70 = add(e, 70), w40 = add(e, 40);
    w40->set_as_threshold();
    w70->set_as_threshold();
    EXPECT_TRUE(is_level(e->get_threshold(), 70));
    e->clear_threshold();
    EXPECT_TRUE(std::holds_alternative<std::monostate>(e->get_threshold()));

    w40->set_as_threshold();
    w40->thr_set_manually = true;
    // Declaring all levels above threshold removes the single mark but leaves the manual flag of
    // that waveform.
    e->set_all_above_thr();
    EXPECT_FALSE(w40->is_thr);
    EXPECT_TRUE(w40->thr_set_manually);
    EXPECT_TRUE(is_text(e->get_threshold(), "ALL_ABOVE"));
    // The experiment-wide state outranks a marked waveform.
    w70->set_as_threshold();
    EXPECT_TRUE(is_text(e->get_threshold(), "ALL_ABOVE"));
    // This clears the marks of the waveforms, not the experiment-wide state, so the answer does
    // not go back to no value.
    e->clear_threshold();
    EXPECT_TRUE(is_text(e->get_threshold(), "ALL_ABOVE"));

    w70->set_as_threshold();
    // The two setters keep the flags exclusive: setting one switches the other off.
    e->set_all_below_thr();
    EXPECT_FALSE(e->all_above_threshold);
    EXPECT_TRUE(e->all_below_threshold);
    EXPECT_FALSE(w70->is_thr);
    EXPECT_TRUE(is_text(e->get_threshold(), "ALL_BELOW"));

    // Written directly, both flags can be true at once; ALL_ABOVE is then the answer.
    e->all_above_threshold = true;
    EXPECT_TRUE(is_text(e->get_threshold(), "ALL_ABOVE"));
}

TEST(ABRExperiment, NormalizationFactorIsTheLargestSignedSample) {
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::vector<std::vector<double>> traces;
        double want;
    };
    // The sign counts: -0.2 wins over -0.9, although -0.9 is larger in size. A trace that contains
    // NaN drops out as a whole, so in the second case the 9.0 is ignored and 3.0 remains, and in
    // the third nothing is left.
    const Case cases[] = {
        {{{-0.5, -0.9}, {-0.2, -0.3}}, -0.2},
        {{{1.0, 3.0}, {2.0, nan, 9.0}}, 3.0},
        {{{nan, 5.0}}, -inf},
        {{{0.25}, {0.25}}, 0.25},
    };
    for (const Case& c : cases) {
        auto e = experiment();
        double level = 90;
        // Falling levels keep the list in the table's order.
        for (const auto& t : c.traces) add(e, level--, t);
        EXPECT_EQ(e->get_normalization_factor(), c.want);
    }
    auto e = experiment();
    add(e, 70, {1.0});
    // An empty trace is an error even when another waveform has samples, unlike an experiment
    // without waveforms.
    add(e, 60, {});
    EXPECT_THROW(e->get_normalization_factor(), ValueError);
}

TEST(ABRExperiment, AverageWaveformLength) {
    auto e = experiment();
    add(e, 70, std::vector<double>(100));
    add(e, 60, std::vector<double>(101));
    // (100 + 101) / 2 is not rounded to a whole sample count.
    EXPECT_EQ(e->get_average_waveform_length(), 100.5);
    auto one = experiment();
    add(one, 70, std::vector<double>(200));
    EXPECT_EQ(one->get_average_waveform_length(), 200.0);
}

// ---- experiment-wide settings ---------------------------------------------

TEST(ExperimentSettings, FilterRecordFollowsAcceptedSettingsOnly) {
    auto e = experiment();
    auto w1 = add(e, 80), w2 = add(e, 60);
    EXPECT_EQ(message_of<RuntimeError>([&] { e->set_filter_params(300, 300, 2); }),
              "F0 must be lower than F1");
    EXPECT_FALSE(e->get_filter_params());
    EXPECT_FALSE(w1->filter);

    e->set_filter_params(300, 3000, 4);
    e->set_filter_params(200, 2000, 2);
    EXPECT_EQ(e->get_filter_params(), (ExperimentFilter{200, 2000, 2}));
    EXPECT_EQ(w2->filter, (WaveformFilterDict{200, 2000, 2}));

    // A waveform added later does not inherit the recorded filter, so the record alone does not
    // prove that each waveform is filtered.
    auto late = add(e, 40);
    EXPECT_FALSE(late->filter);
    EXPECT_TRUE(e->get_filter_params());

    late->set_filter_params(100, 1000, 1);
    // Clearing also removes the filter that a waveform was given on its own.
    e->clear_filter_params();
    EXPECT_FALSE(e->get_filter_params());
    for (const auto& w : e->get_waveforms()) EXPECT_FALSE(w->filter);
}

TEST(ExperimentSettings, EmptyExperimentRecordsAnySetting) {
    auto e = experiment();
    // The band is checked by the waveforms, so with none present even edges in the wrong order are
    // recorded.
    e->set_filter_params(300, 100, 2);
    EXPECT_EQ(e->get_filter_params(), (ExperimentFilter{300, 100, 2}));
    e->clear_filter_params();
    EXPECT_FALSE(e->get_filter_params());
}

TEST(ExperimentSettings, RejectedBandChangesNoWaveform) {
    // A waveform from another experiment sampled at 10 kHz rejects an upper
    // edge that this experiment's 25 kHz allows: nothing changes anywhere.
    auto e = experiment(40.0);
    auto other = experiment(100.0);
    auto own = add(e, 80, sine(244));
    auto foreign = std::make_shared<ABRWaveform>(60, sine(244), 1.0, other);
    e->add_waveform(foreign);
    // The foreign waveform's limit comes from its own parent, 10 kHz / 2 = 5 kHz, and 6000 exceeds
    // it. The 80 dB waveform comes first and would accept the band, so all waveforms must be asked
    // before one is changed.
    EXPECT_THROW(e->set_filter_params(300, 6000, 2), ValueError);
    EXPECT_FALSE(own->filter);
    EXPECT_FALSE(foreign->filter);
    EXPECT_FALSE(e->get_filter_params());
    EXPECT_THROW(e->set_filter_params(300, 3000, 0), ValueError);
    EXPECT_FALSE(e->get_filter_params());
}

TEST(ExperimentSettings, GuessTablesGoToTheWaveformsOfTheirLevel) {
    auto e = experiment();
    auto w90 = add(e, 90), w70 = add(e, 70), w50 = add(e, 50);
    w50->set_peaks(MarkList{{7.0, 7.0}});
    const ExperimentGuessDict partial{
        {90, WaveformGuessDict{{1, {{"x", 1.0}, {"y", 0.1}}}}},
        {70, MarkList{{2.0, 0.2}}},
        {20, MarkList{{9.0, 9.0}}},  // no such level: ignored
    };
    // Tables are applied from the loudest level down: 90 and 70 are stored before the missing 50
    // throws. Unlike a rejected filter, this is not undone.
    EXPECT_EQ(message_of<KeyError>([&] { e->set_peaks(partial); }), "50");
    EXPECT_EQ(w90->peaks, (MarkList{{1.0, 0.1}}));
    EXPECT_EQ(w70->peaks, (MarkList{{2.0, 0.2}}));
    EXPECT_EQ(w50->peaks, (MarkList{{7.0, 7.0}}));

    ExperimentGuessDict full = partial;
    // The key has to be present even when there is nothing to set.
    full[50] = std::monostate{};  // no value: that waveform keeps its list
    // The setters return the experiment itself, so calls can be chained.
    EXPECT_EQ(&e->set_notches(full), e.get());
    EXPECT_EQ(w90->notches, (MarkList{{1.0, 0.1}}));
    EXPECT_TRUE(w50->notches.empty());
    EXPECT_EQ(&e->set_peaks(full), e.get());
    EXPECT_EQ(w50->peaks, (MarkList{{7.0, 7.0}}));

    // With an empty table the first lookup, for 90, already fails, and no list has changed.
    EXPECT_THROW(e->set_peaks({}), KeyError);
    EXPECT_EQ(w90->peaks, (MarkList{{1.0, 0.1}}));

    e->clear_peaks();
    e->clear_notches();
    for (const auto& w : e->get_waveforms()) EXPECT_TRUE(w->peaks.empty() && w->notches.empty());
}

TEST(ExperimentSettings, SameLevelWaveformsShareTheirEntry) {
    auto e = experiment();
    auto a = add(e, 60), b = add(e, 60);
    e->set_peaks({{60, MarkList{{1.0, 2.0}}}});
    EXPECT_EQ(a->peaks, b->peaks);
    EXPECT_EQ(a->peaks.size(), 1u);

    auto empty = experiment();
    // Lookups are made per waveform, so an experiment without any accepts every table, even an
    // empty one.
    EXPECT_EQ(&empty->set_peaks({{60, MarkList{}}}), empty.get());
    EXPECT_EQ(&empty->set_notches({}), empty.get());
}

TEST(LevelText, WholeLevelsWithoutDecimals) {
    EXPECT_EQ(level_text(70.0), "70");
    EXPECT_EQ(level_text(-10.0), "-10");
    EXPECT_EQ(level_text(62.5), "62.5");
    EXPECT_EQ(level_text(std::nan("")), "nan");
}
