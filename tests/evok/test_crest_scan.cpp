/*
 * Checks the path from a sampled trace to numbered waves and the notches after them. A peak search
 * gives candidates, latency priors weigh them, and one candidate is picked per wave; the picks of
 * one level then shape the priors of the next quieter level. Notches take the same path on the
 * negated trace, with windows that start at the peaks. Golden cases compare results with stored
 * references, mostly to the last bit, while small synthetic traces pin down the edge rules and
 * error texts.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "evok/crest_scan.h"
#include "evok/peak_search.h"
#include "evok/trace_stats.h"
#include "tests/evok/abr_fixture.h"
#include "tests/state/abr_golden.h"
#include "utils/errors.h"
#include "utils/text_form.h"

using namespace crest_scan;
using abr_fixture::bumps;
using abr_fixture::make_experiment;
using abr_fixture::error_text;
using abr_fixture::Trace;
using abr_golden::close;

namespace {

const char* const kGroup = "analysis";

// Sample indices are integers but the golden columns hold doubles. The conversion is exact for
// indices of this size, so the results can be compared with plain equality.
template <typename T>
std::vector<double> as_doubles(const std::vector<T>& v) {
    return std::vector<double>(v.begin(), v.end());
}

// Wave 2 has a spread of 0.5 here but 1 in the public table latencies, so the two are not
// interchangeable. These are the values guess_abr_peaks is expected to use for the loudest level
// when it is given no priors.
LatencyPriorDict default_peak_priors() {
    return {{1, std::make_shared<NormalPrior>(1.5, 0.5)}, {2, std::make_shared<NormalPrior>(2.5, 0.5)},
            {3, std::make_shared<NormalPrior>(3.0, 1)},   {4, std::make_shared<NormalPrior>(4.0, 1)},
            {5, std::make_shared<NormalPrior>(5.0, 2)}};
}

// A trace of zeros with single-sample spikes (index, height).
Trace spikes(size_t n, const std::vector<std::pair<size_t, double>>& at) {
    Trace t(n, 0.0);
    for (const auto& [i, h] : at) t[i] = h;
    return t;
}

// The values come out in the iteration order of the table, as in ys and waves, so position k in
// the three results belongs to the same wave. A pick without an x throws.
std::vector<double> xs(const WaveformGuessDict& g) {
    std::vector<double> out;
    for (const auto& [wave, pick] : g) out.push_back(pick.at("x"));
    return out;
}

std::vector<double> ys(const WaveformGuessDict& g) {
    std::vector<double> out;
    for (const auto& [wave, pick] : g) out.push_back(pick.at("y"));
    return out;
}

std::vector<double> waves(const WaveformGuessDict& g) {
    std::vector<double> out;
    for (const auto& [wave, pick] : g) out.push_back(wave);
    return out;
}

// Returns a reference into the given table, which must outlive its use. An entry holding a mark
// list instead of waves throws.
const WaveformGuessDict& table(const ExperimentGuessDict& d, double level) {
    return std::get<WaveformGuessDict>(d.at(level));
}


// Five peaks near 1.5 to 5.4 ms, each followed by a smaller trough, sampled every 40 us.
Trace abr_like(double gain, double shift_samples = 0.0) {
    std::vector<abr_fixture::Bump> parts;
    // Positions in samples: at 40 us, sample 37 is 1.48 ms and sample 135 is 5.4 ms. Each trough
    // follows its peak by 11 samples, or 0.44 ms, at 0.55 of its height with the sign reversed.
    const double centres[] = {37, 62, 85, 107, 135};
    const double heights[] = {1.0, 0.55, 0.8, 0.5, 1.1};
    for (int k = 0; k < 5; ++k) {
        parts.push_back({centres[k] + shift_samples, gain * heights[k], 3.5});
        parts.push_back({centres[k] + shift_samples + 11, -0.55 * gain * heights[k], 3.5});
    }
    return bumps(244, parts);
}

}  // namespace

// ---------------------------------------------------------------- peak search

class GoldenPeakSearch : public ::testing::TestWithParam<std::string> {
protected:
    // Loaded while the fixture is constructed, where the parameter is already available, so the
    // test body starts with a complete case.
    abr_golden::Case c = abr_golden::load(GetParam(), kGroup);
};

TEST_P(GoldenPeakSearch, MatchesReference) {
    // A stored wlen of 0 stands for no window. It has to be turned into an empty optional, since
    // passing 0 on would be refused as a window that is too short.
    std::optional<std::int64_t> wlen;
    if (c.scalar("wlen") != 0) wlen = static_cast<std::int64_t>(c.scalar("wlen"));
    // Where the case names a percentile, the height limit h must itself be reproducible from the
    // trace. The search below still uses the stored h, so an error in percentile does not spread
    // to the peak comparison.
    if (c.has("percentile")) {
        EXPECT_EQ(percentile(c["trace"], c.scalar("percentile")), c.scalar("h"));
    }
    const PeakSearch s =
        search_peaks(c["trace"], static_cast<std::int64_t>(c.scalar("distance")), c.scalar("h"), wlen);
    EXPECT_EQ(as_doubles(s.peaks), c["index"]);
    EXPECT_EQ(s.prominences, c["prominences"]);
    EXPECT_EQ(as_doubles(s.left_bases), c["left_bases"]);
    EXPECT_EQ(as_doubles(s.right_bases), c["right_bases"]);
}

INSTANTIATE_TEST_SUITE_P(Reference, GoldenPeakSearch,
                         ::testing::ValuesIn(abr_golden::case_names(kGroup, "search_")),
                         [](const auto& info) { return info.param; });

class GoldenTraceStats : public ::testing::TestWithParam<std::string> {
protected:
    abr_golden::Case c = abr_golden::load(GetParam(), kGroup);
};

// Percentiles must agree to the last bit, while the detrended trace may differ within a tolerance
// of 1e-12.
TEST_P(GoldenTraceStats, PercentilesAndDetrendingMatchReference) {
    for (size_t i = 0; i < c["q"].size(); ++i)
        EXPECT_EQ(percentile(c["trace"], c["q"][i]), c["percentiles"][i]) << "q " << c["q"][i];
    EXPECT_TRUE(close(detrend_linear(c["trace"]), c["detrended"], 1e-12));
}

INSTANTIATE_TEST_SUITE_P(Reference, GoldenTraceStats,
                         ::testing::ValuesIn(abr_golden::case_names(kGroup, "stats_")),
                         [](const auto& info) { return info.param; });

// The parameterised suites run one test per case name found, so a lost case would merely shorten
// them. The fixed counts turn that into a failure and must be changed whenever a case is added or
// removed.
TEST(GoldenCases, AreAllPresent) {
    EXPECT_EQ(abr_golden::case_names(kGroup, "search_").size(), 15u);
    EXPECT_EQ(abr_golden::case_names(kGroup, "stats_").size(), 3u);
    EXPECT_EQ(abr_golden::case_names(kGroup, "guess_").size(), 8u);
    EXPECT_EQ(abr_golden::case_names(kGroup, "experiment_").size(), 10u);
}

TEST(PeakSearch, RejectsDistancesAndWindowsBelowOneSample) {
    const Trace t = {0, 1, 0, 2, 0};
    EXPECT_EQ(error_text([&] { search_peaks(t, 0, 0.0); }),
              "ValueError: `distance` must be greater or equal to 1");
    EXPECT_EQ(error_text([&] { search_peaks(t, 1, 0.0, 1); }),
              "ValueError: `wlen` must be larger than 1, was 1");
    EXPECT_TRUE(search_peaks({}, 1, 0.0).peaks.empty());
    // The higher sample is the last one and has no right neighbour, so it is no peak.
    EXPECT_TRUE(search_peaks({1.0, 2.0}, 1, 0.0).peaks.empty());
}

TEST(TraceStats, PercentileRulesOnEdges) {
    EXPECT_EQ(percentile({3.0}, 25), 3.0);
    // One NaN in the data makes the percentile NaN, whereas a NaN as the requested percentile is
    // refused below like any value out of range.
    EXPECT_TRUE(std::isnan(percentile({1.0, std::nan(""), 3.0}, 50)));
    EXPECT_EQ(error_text([] { percentile({1.0}, 101); }),
              "ValueError: Percentiles must be in the range [0, 100]");
    EXPECT_EQ(error_text([] { percentile({1.0}, std::nan("")); }),
              "ValueError: Percentiles must be in the range [0, 100]");
    EXPECT_THROW(percentile({}, 25), tarnel::ValueError);
    // A line through a single sample fits it fully and leaves 0.
    EXPECT_EQ(detrend_linear({5.0}), Trace{0.0});
}

// -------------------------------------------------------------- find_peaks

TEST(FindPeaks, MinimumDistanceIsSixSamplesAt40Microseconds) {
    struct Case {
        size_t gap;
        std::vector<double> index;
    };
    // At 40 us there are 25000 samples per second, and 0.25 ms gives 6.25, taken as 6 samples.
    // Spikes 5 apart are too close, so the lower one at 20 is dropped for the higher one at 25;
    // spikes 6 apart both stay.
    for (const Case& k : {Case{5, {25}}, Case{6, {20, 26}}}) {
        auto e = make_experiment(40.0, {{70.0, spikes(60, {{20, 1.0}, {20 + k.gap, 2.0}})}});
        const PeakMetricsDict m = find_peaks(*e->waveforms[0]);
        EXPECT_EQ(as_doubles(m.index), k.index) << "gap " << k.gap;
    }
    // 500 us: fs * distance = 0.5 rounds to 0 samples.
    auto slow = make_experiment(500.0, {{70.0, spikes(60, {{20, 1.0}})}});
    EXPECT_EQ(error_text([&] { find_peaks(*slow->waveforms[0]); }),
              "ValueError: `distance` must be greater or equal to 1");
}

TEST(FindPeaks, ReportsLatencyAmplitudeAndProminenceOfEachCandidate) {
    auto e = make_experiment(40.0, {{70.0, spikes(60, {{10, 0.5}, {30, -2.0}, {45, 1.5}})}});
    const ABRWaveform& w = *e->waveforms[0];
    const PeakMetricsDict peaks = find_peaks(w);
    // The spike at 10 has a prominence of 0.5 although the trace drops to -2 on its right: the
    // higher of the two side minima counts, and the left one is 0.
    EXPECT_EQ(as_doubles(peaks.index), (std::vector<double>{10, 45}));
    EXPECT_EQ(peaks.y, (std::vector<double>{0.5, 1.5}));
    EXPECT_EQ(peaks.prominences, (std::vector<double>{0.5, 1.5}));
    EXPECT_DOUBLE_EQ(peaks.x[1], 45 * 40.0 / 1000);

    // A trough keeps its negative value; its prominence is that of the negated trace.
    const PeakMetricsDict troughs = find_peaks(w, 0.25e-3, 25, std::nullopt, true);
    EXPECT_EQ(as_doubles(troughs.index), (std::vector<double>{30}));
    EXPECT_EQ(troughs.y, (std::vector<double>{-2.0}));
    EXPECT_EQ(troughs.prominences, (std::vector<double>{2.0 - -0.5}));
}

TEST(FindPeaks, NoCandidateGivesFourEmptyArrays) {
    // A constant trace is one plateau touching both ends, which does not count as a peak.
    auto e = make_experiment(40.0, {{70.0, Trace(50, 1.0)}});
    const PeakMetricsDict m = find_peaks(*e->waveforms[0]);
    EXPECT_TRUE(m.prominences.empty() && m.x.empty() && m.y.empty() && m.index.empty());
}

// The reported y must come from the processed trace that was searched, not from the raw samples,
// so each value is looked up again in that trace at the reported index.
TEST(FindPeaks, SearchesTheFilteredOrDetrendedTrace) {
    auto e = make_experiment(40.0, {{70.0, abr_like(1.0)}});
    const ABRWaveform& w = *e->waveforms[0];
    e->set_filter_params(300, 3000, 2);
    const Trace filtered = w.get_data();
    const PeakMetricsDict m = find_peaks(w);
    ASSERT_FALSE(m.index.empty());
    for (size_t i = 0; i < m.index.size(); ++i) EXPECT_EQ(m.y[i], filtered[m.index[i]]);

    // Without this the ramp would be added to the filtered trace, since get_data applies the
    // filter settings in force.
    e->clear_filter_params();
    Trace ramp = w.get_data();
    // The ramp rises by 2.43 over the 244 samples, more than the tallest bump of 1.0, so the raw
    // and the detrended values differ clearly.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] += 0.01 * static_cast<double>(i);
    auto tilted = make_experiment(40.0, {{70.0, ramp}});
    const Trace level = detrend_linear(ramp);
    const PeakMetricsDict d = find_peaks(*tilted->waveforms[0], 0.25e-3, 25, std::nullopt, false, true);
    ASSERT_FALSE(d.index.empty());
    for (size_t i = 0; i < d.index.size(); ++i) EXPECT_EQ(d.y[i], level[d.index[i]]);
}

TEST(FindPeaks, ProminenceWindowLimitsTheBases) {
    // A tent falling away on both sides to two deep ends: over the whole
    // trace the bases are the ends, within 10 samples they lie 5 samples out.
    Trace tent(101);
    for (size_t i = 0; i < tent.size(); ++i) tent[i] = 1 - std::fabs(static_cast<double>(i) - 50) * 0.01;
    tent.front() = tent.back() = -1.0;
    auto e = make_experiment(40.0, {{70.0, tent}});
    const ABRWaveform& w = *e->waveforms[0];
    // Percentile 0 puts the height limit at the lowest sample, so height rules nothing out. The
    // top is 1 and both ends are -1, which makes the prominence 2.0.
    EXPECT_EQ(find_peaks(w, 0.25e-3, 0).prominences, (std::vector<double>{2.0}));
    const PeakMetricsDict windowed = find_peaks(w, 0.25e-3, 0, 0.4e-3);  // 10 samples
    EXPECT_EQ(windowed.prominences, (std::vector<double>{tent[50] - std::max(tent[45], tent[55])}));
    // 0.01 ms is a quarter of a sample at 40 us and becomes 0, the value named in the message.
    EXPECT_EQ(error_text([&] { find_peaks(w, 0.25e-3, 25, 0.01e-3); }),
              "ValueError: `wlen` must be larger than 1, was 0");
}

// Each input breaks a different step: an empty trace has nothing to search, a sampling period of 0
// allows no rate to be computed, and a waveform built with a null last argument has no experiment
// behind it.
TEST(FindPeaks, FailsClearlyOnWhatItCannotSearch) {
    auto empty = make_experiment(40.0, {{70.0, Trace{}}});
    EXPECT_THROW(find_peaks(*empty->waveforms[0]), tarnel::ValueError);
    auto stopped = make_experiment(0.0, {{70.0, Trace(20, 0.0)}});
    EXPECT_THROW(find_peaks(*stopped->waveforms[0]), tarnel::ZeroDivisionError);
    ABRWaveform orphan(70.0, Trace(20, 0.0), 1.0, nullptr);
    EXPECT_THROW(find_peaks(orphan), tarnel::RuntimeError);
}

// ---------------------------------------------------------------- guess_peaks

class GoldenGuess : public ::testing::TestWithParam<std::string> {
protected:
    abr_golden::Case c = abr_golden::load(GetParam(), kGroup);
};

TEST_P(GoldenGuess, PicksMatchReference) {
    // The index column stays empty, as guess_peaks needs just latencies, amplitudes and
    // prominences.
    PeakMetricsDict m;
    m.x = c["x"];
    m.y = c["y"];
    m.prominences = c["prominences"];
    // A nonzero flag selects priors with hard windows, built from three fixed peaks as in a notch
    // search; otherwise the five normal priors apply.
    const LatencyPriorDict priors =
        c.scalar("bound_priors") != 0
            ? generate_latencies_bound({{1, {{"x", 1.6}}}, {2, {{"x", 2.6}}}, {3, {{"x", 3.7}}}})
            : default_peak_priors();
    const WaveformGuessDict g = guess_peaks(m, priors);
    EXPECT_EQ(waves(g), c["waves"]);
    EXPECT_EQ(xs(g), c["pick_x"]);
    EXPECT_EQ(ys(g), c["pick_y"]);
}

INSTANTIATE_TEST_SUITE_P(Reference, GoldenGuess, ::testing::ValuesIn(abr_golden::case_names(kGroup, "guess_")),
                         [](const auto& info) { return info.param; });

// A candidate is used once while others remain. When there are fewer candidates than waves, the
// waves left over share one, so callers cannot rely on distinct picks.
TEST(GuessPeaks, LaterWavesTakeTheBestCandidateLeft) {
    PeakMetricsDict m;
    m.x = {1.5, 2.5, 3.2};
    m.y = {0.4, 0.3, 0.2};
    m.prominences = {1.0, 1.0, 1.0};
    const WaveformGuessDict g = guess_peaks(m, default_peak_priors());
    // Waves 1 to 3 each take their own; with every candidate taken, 4 and 5 take the earliest.
    EXPECT_EQ(xs(g), (std::vector<double>{1.5, 2.5, 3.2, 1.5, 1.5}));
    EXPECT_EQ(ys(g), (std::vector<double>{0.4, 0.3, 0.2, 0.4, 0.4}));
}

TEST(GuessPeaks, WithoutLatencyFitTheProminenceDecidesAndTiesGoEarly) {
    // The window 6.0 to 6.5 ms holds no candidate: the density is 0 everywhere.
    const LatencyPriorDict nowhere = {{1, std::make_shared<TruncatedNormalPrior>(0.0, 1.0, 6.0, 0.5)}};
    PeakMetricsDict m;
    m.x = {1.0, 2.0, 3.0};
    m.y = {0.1, 0.2, 0.3};
    m.prominences = {0.5, 2.0, 0.5};
    EXPECT_EQ(xs(guess_peaks(m, nowhere)), (std::vector<double>{2.0}));
    m.prominences = {1.0, 1.0, 1.0};
    EXPECT_EQ(xs(guess_peaks(m, nowhere)), (std::vector<double>{1.0}));
}

TEST(GuessPeaks, NoCandidateFailsOnlyWhenAWaveIsToBeChosen) {
    const PeakMetricsDict none;
    EXPECT_TRUE(guess_peaks(none, {}).empty());
    EXPECT_EQ(error_text([&] { guess_peaks(none, default_peak_priors()); }),
              "ValueError: attempt to get argmax of an empty sequence");
    // The arrays run in parallel, one entry per candidate. With two latencies and one amplitude, a
    // pick of the second candidate would have no y to report.
    PeakMetricsDict uneven;
    uneven.x = {1.0, 2.0};
    uneven.y = {1.0};
    uneven.prominences = {1.0, 1.0};
    EXPECT_THROW(guess_peaks(uneven, default_peak_priors()), tarnel::ValueError);
}

// Just the x of a pick matters: it becomes the location, while shape 3 and scale 0.2 are the same
// for both waves and the y of 9.0 has no effect. Wave numbers are carried over and may have gaps,
// here 1 and 3.
TEST(GuessPeaks, SkewNormalPriorsSitAtThePicks) {
    const LatencyPriorDict p = generate_latencies_skewnorm({{1, {{"x", 1.6}, {"y", 9.0}}}, {3, {{"x", 3.1}}}});
    ASSERT_EQ(p.size(), 2u);
    const auto* first = dynamic_cast<const SkewNormalPrior*>(p.at(1).get());
    const auto* third = dynamic_cast<const SkewNormalPrior*>(p.at(3).get());
    ASSERT_TRUE(first && third);
    EXPECT_EQ(first->shape(), 3.0);
    EXPECT_EQ(first->location(), 1.6);
    EXPECT_EQ(first->scale(), 0.2);
    EXPECT_EQ(third->location(), 3.1);
    EXPECT_THROW(generate_latencies_skewnorm({{1, {{"y", 1.0}}}}), tarnel::KeyError);
}

TEST(LatencyPriors, DensitiesMatchReference) {
    const abr_golden::Case c = abr_golden::load("densities", kGroup);
    // The loops stop at the first missing number, so the cases of each kind must be numbered from
    // 0 without a gap.
    for (int i = 0; c.has("normal_" + std::to_string(i)); ++i) {
        const auto& p = c["normal_" + std::to_string(i)];
        EXPECT_TRUE(close(NormalPrior(p[0], p[1]).pdf(c["x"]), c["normal_pdf_" + std::to_string(i)], 1e-14));
    }
    for (int i = 0; c.has("skewnorm_" + std::to_string(i)); ++i) {
        const auto& p = c["skewnorm_" + std::to_string(i)];
        EXPECT_TRUE(close(SkewNormalPrior(p[0], p[1], p[2]).pdf(c["x"]),
                          c["skewnorm_pdf_" + std::to_string(i)], 1e-14));
    }
    // The parameters are the lower and upper bound in standard deviations, then the location and
    // the scale.
    for (int i = 0; c.has("truncnorm_" + std::to_string(i)); ++i) {
        const auto& p = c["truncnorm_" + std::to_string(i)];
        EXPECT_TRUE(close(TruncatedNormalPrior(p[0], p[1], p[2], p[3]).pdf(c["x"]),
                          c["truncnorm_pdf_" + std::to_string(i)], 1e-14))
            << "truncated normal " << i;
    }
}

TEST(LatencyPriors, SkewNormalFarRightTailNeedsNoErrorFunction) {
    // Far right of the location the distribution function is 1 to the last bit.
    std::vector<double> t;
    for (double v = 1.7; v < 4.0; v += 0.01) t.push_back(v);
    const std::vector<double> got = SkewNormalPrior(3.0, 1.6, 0.2).pdf(t);
    for (size_t i = 0; i < t.size(); ++i) {
        const double z = (t[i] - 1.6) / 0.2;
        // The distribution function is written as 1 minus the upper tail, at three times z because
        // the shape is 3; at 1.8 ms z is 1. The comparison below is exact, so even a reordering of
        // these operations can break it.
        const double cdf = 1.0 - 0.5 * std::erfc(3.0 * z * 0.70710678118654757);
        EXPECT_EQ(got[i], 2.0 * (std::exp(-z * z / 2.0) / 2.5066282746310002) * cdf / 0.2) << t[i];
    }
}

TEST(LatencyPriors, EmptyWindowHasNoDensityAndBadScalesAreRefused) {
    // An upper bound at or below the lower one is no error but a window that admits nothing. Such
    // bounds arise when a peak lies past the end of its window: a peak at 9.0 ms against an end of
    // 8.5 ms with a spread of 0.5 gives (8.5 - 9.0) / 0.5 = -1.
    EXPECT_EQ(TruncatedNormalPrior(0.0, -1.0, 9.0, 0.5).pdf({8.5, 9.0, 9.5}), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(TruncatedNormalPrior(0.0, 0.0, 9.0, 0.5).pdf({9.0}), (std::vector<double>{0}));
    EXPECT_THROW(NormalPrior(1.0, 0.0), tarnel::ValueError);
    EXPECT_THROW(SkewNormalPrior(3.0, 1.0, -0.2), tarnel::ValueError);
    EXPECT_THROW(TruncatedNormalPrior(0.0, 1.0, 1.0, 0.0), tarnel::ValueError);
}

TEST(LatencyPriors, PublicTableOfWaves) {
    // Mean and standard deviation in ms for waves 1 to 5; the table counts waves from 1, this list
    // from 0.
    const std::vector<std::pair<double, double>> want = {{1.5, 0.5}, {2.5, 1}, {3.0, 1}, {4.0, 1}, {5.0, 2}};
    ASSERT_EQ(latencies.size(), 5u);
    for (int k = 1; k <= 5; ++k) {
        const auto* p = dynamic_cast<const NormalPrior*>(latencies.at(k).get());
        ASSERT_TRUE(p);
        EXPECT_EQ(std::make_pair(p->mean(), p->sd()), want[k - 1]);
    }
}

// ------------------------------------------------------- guessing an experiment

TEST(GuessAbrPeaks, QuietestLevelMustNotPickBeforeOneMillisecond) {
    const Trace early = spikes(244, {{15, 1.0}});  // 0.6 ms, the only candidate
    const Trace later = spikes(244, {{50, 1.0}});  // 2.0 ms
    auto quiet_early = make_experiment(40.0, {{80.0, abr_like(1.0)}, {60.0, early}});
    // The error carries no text, so the expected string ends after the type name.
    EXPECT_EQ(error_text([&] { guess_abr_peaks(*quiet_early); }), "RuntimeError: ");
    auto loud_early = make_experiment(40.0, {{80.0, early}, {60.0, later}});
    const ExperimentGuessDict g = guess_abr_peaks(*loud_early);
    // The single candidate at sample 15 goes to all five waves. Its 0.6 ms is accepted here
    // because the limit applies to the quietest level, which picks 2.0 ms.
    EXPECT_EQ(xs(table(g, 80.0)), std::vector<double>(5, 0.6));
    EXPECT_EQ(xs(table(g, 60.0)), std::vector<double>(5, 2.0));
}

TEST(GuessAbrPeaks, GuessesEveryLevelFromTheLoudestDown) {
    // The levels are listed out of order on purpose. The experiment holds its waveforms from the
    // loudest down, so below waveforms[0] is the 80 dB trace and waveforms[1] the 70 dB one.
    auto e = make_experiment(40.0, {{60.0, abr_like(0.6, 1)}, {80.0, abr_like(1.0)}, {70.0, abr_like(0.8, 0.5)}});
    const ExperimentGuessDict g = guess_abr_peaks(*e);
    ASSERT_EQ(g.size(), 3u);
    // The loudest level uses the given priors, each quieter one the picks above it.
    const WaveformGuessDict loud = guess_peaks(find_peaks(*e->waveforms[0]), default_peak_priors());
    EXPECT_EQ(table(g, 80.0), loud);
    EXPECT_EQ(table(g, 70.0), guess_peaks(find_peaks(*e->waveforms[1]), generate_latencies_skewnorm(loud)));
    // The five bumps are the five waves.
    EXPECT_EQ(xs(loud), (std::vector<double>{1.48, 2.48, 3.4, 4.28, 5.4}));

    // Only the wave numbers of explicit priors reach the quieter levels.
    const LatencyPriorDict odd = {{1, std::make_shared<NormalPrior>(1.5, 0.5)},
                                  {3, std::make_shared<NormalPrior>(3.0, 1)}};
    for (const auto& [level, entry] : guess_abr_peaks(*e, odd))
        EXPECT_EQ(waves(std::get<WaveformGuessDict>(entry)), (std::vector<double>{1, 3})) << level;
}

// Results are keyed by level, so the three waveforms leave two entries. The first 80 dB waveform
// still matters: its picks are the priors of the second, whose picks replace them and then lead on
// to 60 dB.
TEST(GuessAbrPeaks, LaterWaveformOfEqualLevelWinsAndSeedsTheNext) {
    auto e = make_experiment(40.0, {{80.0, abr_like(1.0)}, {80.0, abr_like(0.9, 2)}, {60.0, abr_like(0.5, 3)}});
    const ExperimentGuessDict g = guess_all_waveform_peaks(e->waveforms, default_peak_priors());
    ASSERT_EQ(g.size(), 2u);
    const WaveformGuessDict first = guess_peaks(find_peaks(*e->waveforms[0]), default_peak_priors());
    const WaveformGuessDict second =
        guess_peaks(find_peaks(*e->waveforms[1]), generate_latencies_skewnorm(first));
    EXPECT_EQ(table(g, 80.0), second);
    EXPECT_EQ(table(g, 60.0), guess_peaks(find_peaks(*e->waveforms[2]), generate_latencies_skewnorm(second)));
    EXPECT_THROW(guess_all_waveform_peaks({}, default_peak_priors()), tarnel::ValueError);
}

// Unlike guess_all_waveform_peaks, guess hands nothing down between levels: the 60 dB result
// depends on its own priors alone. It also accepts an empty list, but fails on a level without
// priors.
TEST(Guess, UsesThePriorsOfEachLevelInTheGivenOrder) {
    auto e = make_experiment(40.0, {{80.0, abr_like(1.0)}, {60.0, abr_like(0.5, 3)}});
    const std::map<double, LatencyPriorDict> priors = {{80.0, default_peak_priors()},
                                                       {60.0, default_peak_priors()}};
    const ExperimentGuessDict g = guess(e->waveforms, priors);
    EXPECT_EQ(table(g, 60.0), guess_peaks(find_peaks(*e->waveforms[1]), default_peak_priors()));
    EXPECT_TRUE(guess({}, priors).empty());
    EXPECT_EQ(error_text([&] { guess(e->waveforms, {{80.0, default_peak_priors()}}); }), "KeyError: 60.0");
}

// -------------------------------------------------------------------- notches

TEST(GenerateLatenciesBound, WindowsRunFromEachPeakToTheNext) {
    struct Case {
        std::vector<double> peaks;
        double sd;
        std::vector<double> upper;  // b of each wave, in standard deviations
    };
    // The upper bound is the distance to the next peak divided by the spread: (2.6 - 1.6) / 0.5 =
    // 2.0. The last wave runs to the end at 8.5 ms: (8.5 - 5.8) / 0.5 = 5.4. Where the next peak
    // is too near or earlier, 0.25 ms is used instead, giving 0.5.
    const Case cases[] = {
        {{1.6, 2.6, 3.7, 4.9, 5.8}, 0.5, {2.0, 2.2, 2.4, 1.8, 5.4}},
        {{1.6, 2.6, 3.7, 4.9, 5.8}, 1.0, {1.0, 1.1, 1.2, 0.9, 2.7}},
        {{1.5, 3.00, 3.08}, 0.5, {3.0, 0.5, 10.84}},  // a gap of at most 0.1 ms: 0.25 ms
        {{1.5, 2.9, 2.7}, 0.5, {2.8, 0.5, 11.6}},     // the next peak is earlier
        {{2.0}, 0.5, {13.0}},
    };
    for (const Case& c : cases) {
        WaveformGuessDict g;
        for (size_t k = 0; k < c.peaks.size(); ++k) g[static_cast<int>(k) + 1] = {{"x", c.peaks[k]}, {"y", 0.0}};
        const LatencyPriorDict p = generate_latencies_bound(g, 8.5, c.sd);
        ASSERT_EQ(p.size(), c.peaks.size());
        for (size_t k = 0; k < c.peaks.size(); ++k) {
            const auto* t = dynamic_cast<const TruncatedNormalPrior*>(p.at(static_cast<int>(k) + 1).get());
            ASSERT_TRUE(t);
            // A lower bound of 0 puts the start of the window at the peak itself, so a notch
            // cannot be drawn to a trough before its peak.
            EXPECT_EQ(t->a(), 0.0);
            EXPECT_NEAR(t->b(), c.upper[k], 1e-12) << "wave " << k + 1 << " of " << c.peaks[0];
            EXPECT_EQ(t->location(), c.peaks[k]);
            EXPECT_EQ(t->scale(), c.sd);
        }
    }
}

TEST(GenerateLatenciesBound, RefusesTablesWithoutTheirWaves) {
    EXPECT_THROW(generate_latencies_bound({}), tarnel::ValueError);
    // Wave 2 needs the peak of wave 3 as the end of its window, so wave numbers must follow on
    // without a gap. A table such as {1, 3}, accepted by the skew-normal priors, would not do
    // here.
    const WaveformGuessDict gap = {{1, {{"x", 1.5}}}, {2, {{"x", 2.5}}}, {4, {{"x", 4.5}}}};
    EXPECT_EQ(error_text([&] { generate_latencies_bound(gap); }), "KeyError: 3");
    EXPECT_EQ(error_text([&] { generate_latencies_bound({{1, {{"y", 1.5}}}}); }), "KeyError: x");
}

TEST(GuessAbrNotches, OneNotchPerPeakWaveFromDistinctTroughs) {
    auto e = make_experiment(40.0, {{80.0, abr_like(1.0)}, {60.0, abr_like(0.5, 3)}});
    const ExperimentGuessDict peaks = guess_abr_peaks(*e);
    const ExperimentGuessDict notches = guess_abr_notches(*e, peaks);
    ASSERT_EQ(notches.size(), 2u);
    for (const double level : {80.0, 60.0}) {
        const WaveformGuessDict& n = table(notches, level);
        EXPECT_EQ(waves(n), waves(table(peaks, level)));
        const std::vector<double> x = xs(n);
        for (size_t k = 0; k < x.size(); ++k) {
            // The window starting at the peak keeps each notch later than its own peak, and a
            // trough already taken is not reused while others are left, so the latencies differ.
            EXPECT_GT(x[k], xs(table(peaks, level))[k]) << "notch " << k + 1 << " at " << level;
            for (size_t j = 0; j < k; ++j) EXPECT_NE(x[j], x[k]);
        }
        for (double y : ys(n)) EXPECT_LT(y, 0.0);  // troughs keep their sign
    }
    // Waves 1 to 3 only.
    ExperimentGuessDict three;
    for (const auto& [level, entry] : peaks) {
        // Works on a copy, so the full table stays as it was. With waves 4 and 5 gone, wave 3 is
        // the last one and its window no longer ends at peak 4.
        WaveformGuessDict t = std::get<WaveformGuessDict>(entry);
        t.erase(4);
        t.erase(5);
        three[level] = t;
    }
    EXPECT_EQ(waves(table(guess_abr_notches(*e, three), 60.0)), (std::vector<double>{1, 2, 3}));
}

TEST(GuessAbrNotches, EveryWaveformNeedsAWaveTable) {
    auto e = make_experiment(40.0, {{80.0, abr_like(1.0)}, {60.0, abr_like(0.5, 3)}});
    ExperimentGuessDict peaks = guess_abr_peaks(*e);
    // With no waveforms the peak tables are not consulted, and extra levels in them do no harm.
    EXPECT_TRUE(guess_abr_notches(*make_experiment(40.0, {}), peaks).empty());
    ExperimentGuessDict missing = peaks;
    missing.erase(60.0);
    EXPECT_EQ(error_text([&] { guess_abr_notches(*e, missing); }), "KeyError: 60.0");
    ExperimentGuessDict listed = peaks;
    // An entry may also hold a plain list of marks. It has no wave numbers to build windows from,
    // so it is refused, as is the empty wave table below.
    listed[60.0] = MarkList{{1.5, 0.2}};
    EXPECT_THROW(guess_abr_notches(*e, listed), tarnel::ValueError);
    ExperimentGuessDict empty = peaks;
    empty[60.0] = WaveformGuessDict{};
    EXPECT_THROW(guess_abr_notches(*e, empty), tarnel::ValueError);
}

TEST(GuessAbrNotches, LaterWaveformOfEqualLevelWins) {
    auto e = make_experiment(40.0, {{80.0, abr_like(1.0)}, {80.0, abr_like(0.7, 2)}});
    // The peaks come from a separate experiment with the first trace alone. On e itself, the entry
    // for 80 dB would hold the picks of the second waveform.
    const ExperimentGuessDict peaks = {{80.0, table(guess_abr_peaks(*make_experiment(40.0, {{80.0, abr_like(1.0)}})), 80.0)}};
    const ExperimentGuessDict notches = guess_abr_notches(*e, peaks);
    ASSERT_EQ(notches.size(), 1u);
    // Rebuilds the expected notches by hand: troughs of the second waveform, found by the negated
    // search, weighed with windows from the shared peak table. Both waveforms use that one table
    // because they have the same level.
    const WaveformGuessDict later =
        guess_peaks(find_peaks(*e->waveforms[1], 0.25e-3, 25, std::nullopt, true),
                    generate_latencies_bound(table(peaks, 80.0)));
    EXPECT_EQ(table(notches, 80.0), later);
}

// --------------------------------------------------------- whole experiments

class GoldenExperimentGuess : public ::testing::TestWithParam<std::string> {
protected:
    abr_golden::Case c = abr_golden::load(GetParam(), kGroup);
};

TEST_P(GoldenExperimentGuess, PeaksAndNotchesMatchReference) {
    auto e = abr_fixture::golden_experiment(c);
    // Some references record that guessing fails. Such a case holds no picks to compare, so the
    // test ends once the error has been seen.
    if (c.scalar("guess_error") != 0) {
        EXPECT_THROW(guess_abr_peaks(*e), tarnel::RuntimeError);
        return;
    }
    const ExperimentGuessDict peaks = guess_abr_peaks(*e);
    const ExperimentGuessDict notches = guess_abr_notches(*e, peaks);
    EXPECT_EQ(peaks.size(), notches.size());
    for (const auto& [tag, result] : {std::pair{"peak", &peaks}, std::pair{"notch", &notches}}) {
        for (const auto& [level, entry] : *result) {
            // Builds the name of a golden column from the kind, the field and the level, such as
            // peak_x_ followed by the level as text. The level's text form must match the one used
            // in the stored cases, or the lookup fails.
            auto named = [&](const char* what) {
                return std::string(tag) + "_" + what + "_" + tarnel::text::of(level);
            };
            const std::string key = named("x");
            const auto& g = std::get<WaveformGuessDict>(entry);
            ASSERT_TRUE(c.has(named("x"))) << key;
            EXPECT_EQ(waves(g), c[named("waves")]) << key;
            EXPECT_EQ(xs(g), c[named("x")]) << key;
            // Latencies follow from the sample index and the period and must match exactly.
            // Amplitudes are read from the processed trace, where small rounding differences are
            // allowed.
            EXPECT_TRUE(close(ys(g), c[named("y")], 1e-9)) << key;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Reference, GoldenExperimentGuess,
                         ::testing::ValuesIn(abr_golden::case_names(kGroup, "experiment_")),
                         [](const auto& info) { return info.param; });
