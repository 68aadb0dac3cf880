/*
 * Tests the threshold analysis from the bottom up: the cross-covariance and its summing kernels,
 * the correlation of each level with the others, the sigmoid and power fits to that curve, and the
 * choice of a threshold from the fits. Computed results are held against plain loops written here,
 * a separate definition of the curve, or reference cases loaded from files. Where the order of
 * additions is part of the contract the values must be equal; elsewhere a tolerance is given.
 * Failed fits print warnings, so tests that provoke them capture the standard output around the
 * call and compare or discard it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "evok/array_sum.h"
#include "evok/corlev_cutoff.h"
#include "evok/cross_covariance.h"
#include "evok/curve_fit.h"
#include "evok/regression_metrics.h"
#include "evok/threshold_fit.h"
#include "state/dsp/butterworth.h"
#include "state/dsp/linear_filter.h"
#include "tests/evok/abr_fixture.h"
#include "tests/evok/corr_level_definition.h"
#include "tests/state/abr_golden.h"
#include "utils/errors.h"

using namespace corlev_cutoff;
using abr_fixture::make_experiment;
using abr_fixture::same;
using abr_fixture::error_text;
using abr_fixture::Trace;
using abr_golden::close;

namespace {

const char* const kGroup = "analysis";
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A random walk with added noise, so that neighbouring samples are related as in a recording. The
// generator is taken by reference and moves on with each call: one more trace in a test changes
// those drawn after it.
Trace random_trace(std::mt19937& rng, size_t n, double offset = 0.0) {
    std::normal_distribution<double> noise(0.0, 1.0);
    Trace t(n);
    double walk = offset;
    for (double& v : t) v = (walk += 0.3 * noise(rng)) + noise(rng);
    return t;
}

// The cross-covariance written out plainly: every lag summed in ascending n.
Trace naive_xcov(const Trace& x, const Trace& y) {
    // The means come from the library's own mean_of, because a mean summed in another order could
    // differ in its last bit and the results are later compared for equality.
    const double mx = tarnel::mean_of(x), my = tarnel::mean_of(y);
    Trace cx(x.size()), cy(y.size());
    for (size_t i = 0; i < x.size(); ++i) cx[i] = x[i] - mx;
    for (size_t i = 0; i < y.size(); ++i) cy[i] = y[i] - my;
    // Lag m pairs a[n + m] with b[n]. The index is signed because n + m falls below 0 at negative
    // lags, where an unsigned one would wrap round.
    auto sum = [](const Trace& a, const Trace& b, long m) {
        double s = 0.0;
        for (long n = 0; n < static_cast<long>(b.size()); ++n)
            if (n + m >= 0 && n + m < static_cast<long>(a.size())) s += a[n + m] * b[n];
        return s;
    };
    // The zero-lag sums of the centred traces scale the result to at most 1 in size. A constant
    // trace makes this 0, and every quotient 0/0, not a number.
    const double norm = std::sqrt(sum(cx, cx, 0) * sum(cy, cy, 0));
    Trace out;
    // The lags run from the last sample of y against the first of x to the reverse: lengths 2 and
    // 5 give lags -4 to 1, which is 2 + 5 - 1 = 6 values.
    for (long m = -(static_cast<long>(y.size()) - 1); m < static_cast<long>(x.size()); ++m)
        out.push_back(sum(cx, cy, m) / norm);
    return out;
}

::testing::AssertionResult identical(const Trace& got, const Trace& want) {
    // The lengths are compared first, since the loop indexes both traces by the size of the first.
    // Elements go through same, which lets not-a-number match itself where == would not.
    if (got.size() != want.size()) return ::testing::AssertionFailure() << got.size() << " != " << want.size();
    for (size_t i = 0; i < got.size(); ++i)
        if (!same(got[i], want[i]))
            return ::testing::AssertionFailure() << "element " << i << ": " << got[i] << " != " << want[i];
    return ::testing::AssertionSuccess();
}


// Compared with the whole captured output, so wording, line end and the order of the two warnings
// all count.
const char* const kSigmoidWarning = "Could not converge on sigmoid Fit: Manually setting sig_coeff\n";
const char* const kPowerWarning = "Could not converge on power Fit: Manually setting sig_coeff\n";

const ThresholdEstimate kUndetermined{std::nullopt, "D", "COULD NOT BE DETERMINED"};

}  // namespace

// ------------------------------------------------------------------- xcov

TEST(Xcov, MatchesReference) {
    const auto names = abr_golden::case_names(kGroup, "xcov_");
    // The count keeps the loop below from passing without having compared anything when the
    // reference files are not found.
    ASSERT_EQ(names.size(), 4u);
    for (const auto& name : names) {
        const auto c = abr_golden::load(name, kGroup);
        EXPECT_TRUE(close(xcov(c["x"], c["y"]), c["xcov"], 1e-13)) << name;
    }
}

TEST(Xcov, EveryLagIsItsPlainSumWhateverTheLengths) {
    std::mt19937 rng(4);
    // Equal, longer and shorter partners on both sides, with odd lengths among them, so that the
    // ends where the traces overlap only in part are covered in both directions.
    const std::pair<size_t, size_t> lengths[] = {{1, 1}, {2, 5}, {7, 7}, {17, 16}, {31, 31}, {33, 90}, {250, 250}, {300, 41}};
    for (const auto& [nx, ny] : lengths) {
        // The offsets 2 and -1 give the traces means away from zero, so leaving out the centring
        // would show.
        const Trace x = random_trace(rng, nx, 2.0), y = random_trace(rng, ny, -1.0);
        if (nx == 1) continue;  // a single sample has no variance; see the constant case
        const Trace got = xcov(x, y);
        EXPECT_EQ(got.size(), nx + ny - 1);
        EXPECT_TRUE(identical(got, naive_xcov(x, y))) << nx << " x " << ny;
        // Swapping the traces mirrors the lags.
        EXPECT_TRUE(identical(xcov(y, x), Trace(got.rbegin(), got.rend()))) << nx << " x " << ny;
    }
}

// Each kernel is a case of its own, so a run names the kernels the processor
// lacks as skipped rather than passing over them.
class LagSums : public ::testing::TestWithParam<LagKernel> {};

TEST_P(LagSums, EveryKernelAddsInThePlainOrder) {
    const LagKernel kernel = GetParam();
    if (!lag_kernel_available(kernel))
        GTEST_SKIP() << "this processor lacks the instructions of kernel " << static_cast<int>(kernel);
    std::mt19937 rng(12);
    const std::pair<size_t, size_t> lengths[] = {{1, 1}, {3, 40}, {31, 31}, {40, 3}, {70, 65}, {1000, 1000}};
    for (const auto& [nx, ny] : lengths) {
        const Trace x = random_trace(rng, nx), y = random_trace(rng, ny);
        // Both ends of a range are included. The fixed ranges also ask for lags at which short
        // traces do not overlap: for lengths 1 and 1 all of 5..70 lie outside, and the wanted sums
        // are 0. They hold 61 and 66 lags, multiples of neither the four doubles of an AVX2
        // register nor the eight of an AVX-512 one, so a remainder is left over.
        for (const LagRange lags : {valid_lags(nx, ny), LagRange{-30, 30}, LagRange{5, 70}}) {
            Trace want;
            for (long m = lags.lo; m <= lags.hi; ++m) {
                double sum = 0.0;
                for (long n = 0; n < static_cast<long>(ny); ++n)
                    if (n + m >= 0 && n + m < static_cast<long>(nx)) sum += x[n + m] * y[n];
                want.push_back(sum);
            }
            // The kernel gets a bare pointer and no length, so the buffer must already hold one
            // value for each lag in the range.
            Trace got(want.size());
            lag_sums(x, y, lags, got.data(), kernel);
            EXPECT_TRUE(identical(got, want)) << nx << " x " << ny << " lags " << lags.lo << ".." << lags.hi;
        }
    }
}

// LagSums skips a kernel reported as unavailable, so without this test a portable kernel reported
// that way would go unnoticed.
TEST(LagSumsPortable, IsAvailableEverywhere) { EXPECT_TRUE(lag_kernel_available(LagKernel::portable)); }

// The names become part of the test names, so each must be unique and made of letters, digits or
// underscores. A new kernel needs an entry in the values and a case in the switch.
INSTANTIATE_TEST_SUITE_P(Kernels, LagSums, ::testing::Values(LagKernel::portable, LagKernel::avx2, LagKernel::avx512),
                         [](const ::testing::TestParamInfo<LagKernel>& info) {
                             switch (info.param) {
                                 case LagKernel::portable: return std::string("portable");
                                 case LagKernel::avx2: return std::string("avx2");
                                 case LagKernel::avx512: return std::string("avx512");
                             }
                             return std::string("unknown");
                         });

TEST(Xcov, ZeroLagIsTheCorrelationCoefficient) {
    std::mt19937 rng(8);
    const Trace x = random_trace(rng, 250), y = random_trace(rng, 250);
    const Trace a = xcov(x, y);
    // 250 + 250 - 1 = 499 lags starting at -249, which puts lag 0 at index 249.
    ASSERT_EQ(a.size(), 499u);
    const double mx = tarnel::mean_of(x), my = tarnel::mean_of(y);
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    EXPECT_NEAR(a[249], sxy / std::sqrt(sxx * syy), 1e-15);
    // Against itself the sum at lag 0 and the norm come from the same number, so the quotient is 1
    // exactly and needs no tolerance.
    EXPECT_EQ(xcov(x, x)[249], 1.0);
    for (double v : a) EXPECT_LE(std::fabs(v), 1.0);

    // Offsets and positive factors change nothing; a negative factor flips every value.
    Trace shifted = y, scaled = y, flipped = y;
    // The shift and the factors go to the second trace only. They alter the rounding of each
    // sample, so the comparisons below allow 1e-12 where the earlier tests ask for equality.
    for (size_t i = 0; i < y.size(); ++i) {
        shifted[i] += 7.5;
        scaled[i] *= 3.0;
        flipped[i] *= -2.0;
    }
    EXPECT_TRUE(close(xcov(x, shifted), a, 1e-12));
    EXPECT_TRUE(close(xcov(x, scaled), a, 1e-12));
    Trace negated = a;
    for (double& v : negated) v = -v;
    EXPECT_TRUE(close(xcov(x, flipped), negated, 1e-12));
}

TEST(Xcov, ConstantTraceGivesNotANumberAndEmptyOneIsRefused) {
    // Centring a constant trace leaves only zeros, so sums and norm are both 0. One such trace is
    // enough, as the random partner below shows.
    for (double v : xcov(Trace(20, 3.0), Trace(20, 1.0))) EXPECT_TRUE(std::isnan(v));
    std::mt19937 rng(1);
    for (double v : xcov(random_trace(rng, 20), Trace(20, 1.0))) EXPECT_TRUE(std::isnan(v));
    EXPECT_THROW(xcov({}, {1.0, 2.0}), tarnel::ValueError);
}

// ------------------------------------------------------- correlation-level function

TEST(CorrLevelFn, SameAsTheFullCrossCorrelationOfEveryPair) {
    std::mt19937 rng(21);
    // The experiments vary in what could upset a shortcut through the calculation: many levels,
    // traces shorter than the lag window, values that are not numbers, and a filter of the
    // experiment's own.
    struct Case {
        const char* name;
        std::vector<std::pair<double, Trace>> waves;
        bool filtered;
    };
    std::vector<Case> cases;
    {
        Case c{"twenty levels", {}, false};
        // Levels from 95 down to 0 in steps of 5.
        for (int k = 0; k < 20; ++k) c.waves.emplace_back(95.0 - 5 * k, random_trace(rng, 1000));
        cases.push_back(c);
    }
    cases.push_back({"unequal and short traces",
                     {{90, random_trace(rng, 244)}, {80, random_trace(rng, 20)}, {70, random_trace(rng, 31)},
                      {60, random_trace(rng, 45)}, {50, random_trace(rng, 3)}},
                     false});
    cases.push_back({"equal levels, a flat trace and a level that is not a number",
                     {{90, random_trace(rng, 100)}, {90, random_trace(rng, 100)}, {70, Trace(100, 0.0)},
                      {50, random_trace(rng, 100)}, {kNaN, random_trace(rng, 100)}},
                     false});
    cases.push_back({"own band-pass first",
                     {{90, random_trace(rng, 244)}, {70, random_trace(rng, 244)}, {50, random_trace(rng, 244)}},
                     true});
    for (const Case& c : cases) {
        auto e = make_experiment(40.0, c.waves);
        if (c.filtered) e->set_filter_params(300, 3000, 2);
        // The definition is the slow and plain route to the same curve. Equality is asked for, so
        // a faster corr_level_fn must keep the order of its additions and not merely come close.
        const CorrLevelCurve want = corr_level_definition::full(*e);
        const CorrLevelCurve got = corr_level_fn(*e);
        EXPECT_TRUE(identical(got.levels, want.levels)) << c.name;
        EXPECT_TRUE(identical(got.corrmat, want.corrmat)) << c.name;
    }
}

TEST(CorrLevelFn, FollowsTheExperimentsOrderAndScoresIdenticalTracesOne) {
    std::mt19937 rng(2);
    const Trace t = random_trace(rng, 250);
    // The waves are given as 50, 90, 70 but come back as 90, 70, 50: the curve takes the order in
    // which the experiment keeps them, not the order of adding.
    auto e = make_experiment(40.0, {{50.0, random_trace(rng, 250)}, {90.0, t}, {70.0, t}});
    const CorrLevelCurve c = corr_level_fn(*e);
    EXPECT_EQ(c.levels, (std::vector<double>{90.0, 70.0, 50.0}));
    // With two levels each has a single partner, here an identical trace, so both score the 1
    // found at lag 0.
    auto pair = make_experiment(40.0, {{90.0, t}, {70.0, t}});
    EXPECT_EQ(corr_level_fn(*pair).corrmat, (std::vector<double>{1.0, 1.0}));
}

TEST(CorrLevelFn, LevelsWithoutAnotherLevelGetNotANumber) {
    std::mt19937 rng(3);
    const Trace a = random_trace(rng, 100), b = random_trace(rng, 100);
    const CorrLevelCurve one = corr_level_fn(*make_experiment(40.0, {{70.0, a}}));
    EXPECT_EQ(one.levels, std::vector<double>{70.0});
    EXPECT_TRUE(std::isnan(one.corrmat[0]));
    // Two recordings at one level do not count as partners, so each is left with nothing to be
    // compared with.
    const CorrLevelCurve twins = corr_level_fn(*make_experiment(40.0, {{70.0, a}, {70.0, b}}));
    EXPECT_TRUE(std::isnan(twins.corrmat[0]) && std::isnan(twins.corrmat[1]));
    // The flat trace spoils its partner's score too, since their cross-covariance is 0/0 at every
    // lag whichever of the two is scored.
    const CorrLevelCurve flat = corr_level_fn(*make_experiment(40.0, {{90.0, a}, {70.0, Trace(100, 0.0)}}));
    EXPECT_TRUE(std::isnan(flat.corrmat[0]) && std::isnan(flat.corrmat[1]));
    const CorrLevelCurve none = corr_level_fn(*make_experiment(40.0, {}));
    EXPECT_TRUE(none.levels.empty() && none.corrmat.empty());
    EXPECT_THROW(corr_level_fn(*make_experiment(40.0, {{90.0, a}, {70.0, Trace{}}})), tarnel::ValueError);
}

// Every pair of levels is compared, so an experiment of more levels than any
// recording holds is refused, naming its count, before a trace is read.
TEST(CorrLevelFn, MoreLevelsThanARecordingHoldsAreRefusedBeforeAnyTraceIsRead) {
    std::vector<std::pair<double, Trace>> waves;
    // The <= makes one level more than the limit, 501. The traces are empty on purpose: reading
    // one would raise a different error from the one expected, which shows that the count is
    // checked first.
    for (size_t i = 0; i <= most_levels; ++i) waves.emplace_back(static_cast<double>(i % 120), Trace{});
    const auto too_many = make_experiment(40.0, waves);
    const std::string refused =
        "ValueError: the experiment has 501 levels, more than the 500 that the threshold analysis takes";
    EXPECT_EQ(error_text([&] { corr_level_fn(*too_many); }), refused);
    EXPECT_EQ(error_text([&] { calculate_threshold(*too_many); }), refused);
    // The curve can also be asked for from plain vectors, without an experiment, and must hold to
    // the same limit there.
    EXPECT_EQ(error_text([&] {
                  corr_level_curve(std::vector<double>(most_levels + 1, 70.0),
                                   std::vector<std::vector<double>>(most_levels + 1));
              }),
              refused);

    std::mt19937 rng(7);
    waves.clear();
    // Exactly 500 levels are still accepted. Traces of 8 samples keep the comparison of every pair
    // quick.
    for (size_t i = 0; i < most_levels; ++i) waves.emplace_back(static_cast<double>(i % 120), random_trace(rng, 8));
    EXPECT_EQ(corr_level_fn(*make_experiment(40.0, waves)).corrmat.size(), most_levels);
}

TEST(CorrLevelFn, WindowReachesThirtyLagsOneWayAndTwentyNineTheOther) {
    std::mt19937 rng(5);
    const Trace x = random_trace(rng, 200);
    Trace delayed(200, 0.0);
    // Sample i of x moves to i + 30; the last 30 samples are dropped and the first 30 places stay
    // 0.
    std::copy(x.begin(), x.end() - 30, delayed.begin() + 30);
    const CorrLevelCurve c = corr_level_fn(*make_experiment(40.0, {{90.0, x}, {70.0, delayed}}));
    // Repeats the band-pass that corr_level_fn applies when the experiment sets none: order 4, 200
    // to 10000 Hz, at 1 / (40 * 1e-6) = 25000 samples a second. With other numbers the equality
    // below would fail.
    const auto sos = tarnel::dsp::butter_bandpass_sos(4, 200, 10000, 1 / (40 * 1e-6));
    const Trace a = xcov(tarnel::dsp::sosfilt(sos, x), tarnel::dsp::sosfilt(sos, delayed));
    // Scoring x, the match lies at lag -30, inside; scoring the delayed copy, at +30, outside.
    EXPECT_EQ(c.corrmat[0], a[199 - 30]);
    // The match falls short of 1 because the delayed copy lacks the last 30 samples of x.
    EXPECT_GT(c.corrmat[0], 0.8);
    EXPECT_LT(c.corrmat[1], 0.5);
}

TEST(CorrLevelFn, IgnoresTheRecordingsSamplePeriod) {
    std::mt19937 rng(6);
    const Trace a = random_trace(rng, 300), b = random_trace(rng, 300);
    // The periods 40 and 25 must give equal curves, so the default filter is designed for one
    // fixed rate and not for that of the recording.
    EXPECT_EQ(corr_level_fn(*make_experiment(40.0, {{90, a}, {60, b}})).corrmat,
              corr_level_fn(*make_experiment(25.0, {{90, a}, {60, b}})).corrmat);
}

// ----------------------------------------------------- models and fitting

TEST(Models, InversesUndoTheCurves) {
    // The first two coefficients are the values the sigmoid runs between and the third is the
    // level of its midpoint: at 40 it gives (0.1 + 0.9) / 2 = 0.5.
    const SigmoidCoeff s{0.1, 0.9, 40.0, 0.08};
    const PowerCoeff p{0.002, 1.3, 0.05};
    const std::vector<double> x = {10.0, 35.0, 60.0, 85.0};
    EXPECT_TRUE(close(inverse_sigmoid(sigmoid(x, s[0], s[1], s[2], s[3]), s), x, 1e-12));
    EXPECT_TRUE(close(inverse_power(power(x, p[0], p[1], p[2]), p), x, 1e-12));
    EXPECT_DOUBLE_EQ(sigmoid(40.0, 0.1, 0.9, 40.0, 0.08), 0.5);
    // Three times 100 is what a failed power fit leaves behind, so the inverse must cope with it:
    // (0.35 - 100) / 100 is negative, and its root is not a number.
    EXPECT_TRUE(std::isnan(inverse_power(0.35, {100.0, 100.0, 100.0})));  // negative base, exponent 0.01
    EXPECT_EQ(inverse_power(0.35, {0.0, 1.0, 0.1}), kInf);
    EXPECT_EQ(sigmoid(-1e300, 0.1, 0.9, 40.0, 0.08), 0.1);  // overflow gives a value, not an error
}

TEST(CurveFit, RecoversANoiselessSigmoid) {
    const std::vector<double> x = {90, 80, 70, 60, 50, 40, 30, 20, 10, 0};
    const std::vector<double> y = sigmoid(x, 0.15, 0.85, 45.0, 0.1);
    const CurveModel model = [](double v, const double* p) { return sigmoid(v, p[0], p[1], p[2], p[3]); };
    // The start is close but not exact, and its slope of 1/90 is about a ninth of the true 0.1, so
    // the fit has to move to reach the coefficients.
    const std::vector<double> p = curve_fit(model, x, y, {0.2, 0.8, 45.0, 1.0 / 90}, 10000);
    EXPECT_TRUE(close(p, {0.15, 0.85, 45.0, 0.1}, 1e-7));
}

TEST(CurveFit, RefusesWhatItCannotFit) {
    const CurveModel model = [](double v, const double* p) { return sigmoid(v, p[0], p[1], p[2], p[3]); };
    const std::vector<double> x = {90, 80, 70, 60, 50, 40};
    const std::vector<double> y = {0.9, 0.85, 0.6, 0.3, 0.2, 0.18};
    const std::vector<double> p0 = {0.18, 0.9, 45.0, 1.0 / 90};
    // Three points cannot settle four coefficients. This is an error in the input, unlike the
    // RuntimeError below for a fit that started and ran out of evaluations.
    EXPECT_THROW(curve_fit(model, {90, 80, 70}, {0.9, 0.5, 0.2}, p0, 10000), tarnel::ValueError);
    EXPECT_THROW(curve_fit(model, x, {0.9, kNaN, 0.6, 0.3, 0.2, 0.18}, p0, 10000), tarnel::ValueError);
    EXPECT_THROW(curve_fit(model, {}, {}, p0, 10000), tarnel::ValueError);
    // Not converged within the evaluations: one Jacobian already costs four.
    EXPECT_THROW(curve_fit(model, x, y, p0, 6), tarnel::RuntimeError);
}

TEST(RegressionMetrics, ErrorAndDeterminationRules) {
    // The squared differences are 0, 1 and 4, hence 5 / 3.
    EXPECT_EQ(mean_squared_error({1.0, 2.0, 4.0}, {1.0, 3.0, 2.0}), 5.0 / 3);
    EXPECT_THROW(mean_squared_error({}, {}), tarnel::ValueError);
    EXPECT_THROW(mean_squared_error({1.0}, {1.0, 2.0}), tarnel::ValueError);
    struct Case {
        std::vector<double> t, p;
        double r2;
    };
    // The score is 1 less the squared error over the spread about the mean: for 1, 2, 3 against 1,
    // 2, 4 that is 1 - 1/2 = 0.5. A constant series has no spread to divide by, so it gets 1 or 0
    // by rule.
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 3}, 1.0},        // perfect
        {{1, 2, 3}, {2, 2, 2}, 0.0},        // the mean
        {{1, 2, 3}, {1, 2, 4}, 0.5},
        {{0.5, 0.5}, {0.5, 0.5}, 1.0},      // constant series, perfect
        {{0.5, 0.5}, {0.4, 0.5}, 0.0},      // constant series, imperfect
        {{0.5}, {0.5}, kNaN},               // fewer than two values
        {{1, kNaN, 3}, {1, 2, 3}, kNaN},    // not-a-number flows through
        {{1, 2, 3}, {1, 2, kInf}, -kInf},
    };
    for (const Case& c : cases) EXPECT_TRUE(same(r2_score(c.t, c.p), c.r2)) << c.t.size() << " " << c.r2;
}

// ------------------------------------------------------------ decision

TEST(DecideThreshold, CasesFlagsAndRejection) {
    const SigmoidCoeff rising{0.1, 0.9, 40.0, 0.1};  // reaches 0.35 near 36.6 dB
    const PowerCoeff good{0.0004, 1.5, 0.1};         // reaches 0.35 near 73.1 dB
    // The wanted levels come from the inverse functions themselves, so this test judges which
    // curve is chosen; the inverses have a test of their own.
    const double at35 = inverse_sigmoid(0.35, rising);
    const double pow35 = inverse_power(0.35, good);
    struct Case {
        const char* name;
        SigmoidCoeff s;
        PowerCoeff p;
        double rms_sig, rms_pow, r2, max_corr, criterion;
        ThresholdEstimate want;
    };
    // As the rows show, C1 is a sigmoid that crosses the criterion with a steepness between 0.005
    // and 1, C2 a sigmoid error below the power curve's, C3 an R2 above 0.7, and C4 a largest
    // correlation above the criterion. C1 with C2 gives A, else C3 gives B, else C4 gives C, else
    // D. In "equal errors" C2 fails at 0.01 against 0.01, R2 0.5 fails C3, and 0.9 > 0.35 leaves
    // C.
    const Case cases[] = {
        {"C1 C2", rising, good, 0.01, 0.02, 0.9, 0.9, 0.35, {at35, "A", "clear"}},
        {"C1 C3", rising, good, 0.02, 0.01, 0.9, 0.9, 0.35, {pow35, "B", "clear"}},
        {"C1 C4", rising, good, 0.02, 0.01, 0.5, 0.9, 0.35, {pow35, "C", "NOISY"}},
        {"C1 only", rising, good, 0.02, 0.01, 0.5, 0.3, 0.35, kUndetermined},
        {"C3", {0.5, 0.9, 40, 0.1}, good, 0.01, 0.02, 0.9, 0.9, 0.35, {pow35, "B", "clear"}},
        {"C4", {0.5, 0.9, 40, 0.1}, good, 0.01, 0.02, 0.5, 0.9, 0.35, {pow35, "C", "NOISY"}},
        {"nothing", {0.5, 0.9, 40, 0.1}, good, 0.01, 0.02, 0.5, 0.3, 0.35, kUndetermined},
        // Strict comparisons at the edges.
        {"steepness 0.005", {0.1, 0.9, 40, 0.005}, good, 0.01, 0.02, 0.5, 0.9, 0.35, {pow35, "C", "NOISY"}},
        {"steepness 1", {0.1, 0.9, 40, 1.0}, good, 0.01, 0.02, 0.5, 0.9, 0.35, {pow35, "C", "NOISY"}},
        {"equal errors", rising, good, 0.01, 0.01, 0.5, 0.9, 0.35, {pow35, "C", "NOISY"}},
        {"R2 0.7", rising, good, 0.02, 0.01, 0.7, 0.9, 0.35, {pow35, "C", "NOISY"}},
        {"largest equals criterion", rising, good, 0.02, 0.01, 0.5, 0.35, 0.35, kUndetermined},
        {"not-a-number errors", rising, good, kNaN, kNaN, kNaN, kNaN, 0.35, kUndetermined},
        // A correlation value is never a level, even one that would pass as 1 dB.
        {"criterion 1", {0.5, 0.9, 40, 0.1}, good, 0.01, 0.02, 0.5, 1.0, 1.0, kUndetermined},
        // Rejected levels keep their case.
        {"negative base", rising, {0.0004, 1.5, 0.5}, 0.02, 0.01, 0.9, 0.9, 0.35, {std::nullopt, "B", "clear"}},
        {"infinite", rising, {0.0, 1.5, 0.1}, 0.02, 0.01, 0.5, 0.9, 0.35, {std::nullopt, "C", "NOISY"}},
        {"below 1", {0.05, 0.9, 0.5, 0.1}, good, 0.01, 0.02, 0.9, 0.9, 0.35, {std::nullopt, "A", "clear"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decide_threshold(c.s, c.p, c.rms_sig, c.rms_pow, c.r2, c.max_corr, c.criterion), c.want)
            << c.name;
}

TEST(DecideThreshold, OnlyLevelsWithAWholePartFrom1To100Pass) {
    // An identity power curve returns the criterion as the level.
    const PowerCoeff identity{1.0, 1.0, 0.0};
    // Both ends of this sigmoid are 100, so it crosses nothing, and its error of 1 exceeds the
    // power curve's 0. With R2 at 0.9 the choice is B for each row, and only the check of the
    // level can differ.
    const SigmoidCoeff flat{100, 100, 100, 100};
    struct Case {
        double level;
        std::optional<double> want;
    };
    // The whole part decides: 100.7 passes with 100, while 101.0 and 0.99, whose whole part is 0,
    // do not.
    const Case cases[] = {{0.99, std::nullopt}, {-0.5, std::nullopt}, {1.0, 1.0},           {100.7, 100.7},
                          {101.0, std::nullopt}, {kNaN, std::nullopt}, {kInf, std::nullopt}, {55.25, 55.25}};
    for (const Case& c : cases) {
        const ThresholdEstimate e = decide_threshold(flat, identity, 1.0, 0.0, 0.9, 2.0, c.level);
        EXPECT_EQ(e.threshold, c.want) << c.level;
        // A rejected level empties the threshold but leaves the case that was chosen.
        EXPECT_EQ(e.CASE, "B");
    }
}

// ------------------------------------------------------------ the estimate

class GoldenCurve : public ::testing::TestWithParam<std::string> {
protected:
    abr_golden::Case c = abr_golden::load(GetParam(), kGroup);
};

// Within rel of want, or the same infinity or not-a-number.
::testing::AssertionResult near(double got, double want, double rel) {
    // same comes first because the difference of two equal infinities is not a number and would
    // fail the comparison. The tolerance scales with want, so a want of 0 demands an exact 0.
    if (same(got, want) || std::fabs(got - want) <= rel * std::fabs(want)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " != " << want;
}

// How closely a fit follows the reference's: along the same path to the same
// coefficients, or to the same curve. A badly conditioned fit (a power curve
// with an exponent of 15 and a scale of 1e-34, after a thousand steps) can
// part from the reference's Fortran MINPACK in the last bit of one step and
// end at other coefficients of the same curve.
enum class Follows { same_path, same_curve };

// Checks convergence, coefficients or curves, errors, case and threshold against one reference
// case. Only the treatment of the coefficients and the tolerance of the errors depend on follows.
void expect_fit(const abr_golden::Case& c, const ThresholdFit& fit, Follows follows) {
    const std::vector<double> sig(fit.sig_coeff.begin(), fit.sig_coeff.end());
    const std::vector<double> pw(fit.pow_coeff.begin(), fit.pow_coeff.end());
    // The levels at which the curves are compared are read from corr_levels when the case has no
    // entry called levels.
    const std::vector<double> levels = c.has("levels") ? c["levels"] : c["corr_levels"];
    EXPECT_EQ(fit.sig_converged, c.scalar("sig_ok") != 0);
    EXPECT_EQ(fit.pow_converged, c.scalar("pow_ok") != 0);
    // Near its minimum a squared error hardly changes with the coefficients, so on the same path
    // it can be held to 1e-9 although the coefficients are allowed 1e-7.
    const double measures = follows == Follows::same_path ? 1e-9 : 1e-5;
    if (follows == Follows::same_path) {
        EXPECT_TRUE(close(sig, c["sig_coeff"], 1e-7));
        EXPECT_TRUE(close(pw, c["pow_coeff"], 1e-7));
    } else {
        const auto& s = c["sig_coeff"];
        const auto& p = c["pow_coeff"];
        EXPECT_TRUE(close(sigmoid(levels, sig[0], sig[1], sig[2], sig[3]), sigmoid(levels, s[0], s[1], s[2], s[3]), 1e-6));
        EXPECT_TRUE(close(power(levels, pw[0], pw[1], pw[2]), power(levels, p[0], p[1], p[2]), 1e-6));
    }
    EXPECT_TRUE(near(fit.RMS_sig, c.scalar("rms_sig"), measures));
    EXPECT_TRUE(near(fit.RMS_pow, c.scalar("rms_pow"), measures));
    EXPECT_TRUE(near(fit.pow_r2, c.scalar("pow_r2"), measures));
    // The file stores the case as a number from 0 to 3, which picks a letter: 2 gives "C".
    EXPECT_EQ(fit.estimate.CASE, std::string(1, "ABCD"[static_cast<int>(c.scalar("case"))]));
    const double want = c.scalar("threshold");
    // Not-a-number in the file stands for an estimate without a threshold.
    if (std::isnan(want)) {
        EXPECT_FALSE(fit.estimate.threshold.has_value());
    } else {
        // ASSERT leaves this function at once, so the empty optional is not read below. The
        // calling test goes on.
        ASSERT_TRUE(fit.estimate.threshold.has_value());
        EXPECT_NEAR(*fit.estimate.threshold, want, 1e-7 * want);
    }
}

TEST_P(GoldenCurve, FitsAndDecisionMatchReference) {
    ::testing::internal::CaptureStdout();
    // The captured text is dropped: whether a fit converged is checked through its flags, not
    // through the warning. The capture must be ended before another can begin.
    const ThresholdFit fit = fit_threshold({c["levels"], c["corrmat"]});
    ::testing::internal::GetCapturedStdout();
    expect_fit(c, fit, Follows::same_path);
}

// The parameterized tests are made from whatever files are found, so a lost file would only mean
// fewer tests. This plain test can share the name because the others run under the prefix
// Reference.
TEST(GoldenCurve, AllCasesArePresent) { EXPECT_EQ(abr_golden::case_names(kGroup, "curve_").size(), 12u); }

INSTANTIATE_TEST_SUITE_P(Reference, GoldenCurve, ::testing::ValuesIn(abr_golden::case_names(kGroup, "curve_")),
                         [](const auto& info) { return info.param; });

class GoldenExperimentThreshold : public ::testing::TestWithParam<std::string> {
protected:
    abr_golden::Case c = abr_golden::load(GetParam(), kGroup);
};

TEST_P(GoldenExperimentThreshold, CurveAndEstimateMatchReference) {
    auto e = abr_fixture::golden_experiment(c);
    const CorrLevelCurve curve = corr_level_fn(*e);
    // The levels are carried over unchanged and must be equal, while the correlations pass through
    // filtering and sums and are allowed 1e-12.
    EXPECT_EQ(curve.levels, c["corr_levels"]);
    EXPECT_TRUE(close(curve.corrmat, c["corrmat"], 1e-12));
    // Our curve lies a few units in the last place from the reference's: the
    // fits are compared on the reference's curve, the estimates on both.
    ::testing::internal::CaptureStdout();
    const ThresholdFit fit = fit_threshold({c["corr_levels"], c["corrmat"]});
    const ThresholdEstimate estimate = calculate_threshold(*e);
    // Passing 0.35 by hand pins the default criterion: were it changed, the two estimates could
    // part.
    const ThresholdEstimate with_default = calculate_threshold(*e, 0.35);
    ::testing::internal::GetCapturedStdout();
    expect_fit(c, fit, Follows::same_curve);
    EXPECT_EQ(estimate, with_default);
    EXPECT_EQ(estimate.CASE, fit.estimate.CASE);
    EXPECT_EQ(estimate.threshold.has_value(), fit.estimate.threshold.has_value());
    if (estimate.threshold && fit.estimate.threshold) {
        EXPECT_TRUE(near(*estimate.threshold, *fit.estimate.threshold, 1e-7));
    }
    const std::map<std::string, std::string> flags = {
        {"A", "clear"}, {"B", "clear"}, {"C", "NOISY"}, {"D", "COULD NOT BE DETERMINED"}};
    // The flag follows from the case alone, also when the level itself was rejected.
    EXPECT_EQ(estimate.FLAG, flags.at(estimate.CASE));
}

INSTANTIATE_TEST_SUITE_P(Reference, GoldenExperimentThreshold,
                         ::testing::ValuesIn(abr_golden::case_names(kGroup, "experiment_")),
                         [](const auto& info) { return info.param; });

TEST(CalculateThreshold, TooFewLevelsFailTheFitsWithOneWarningEach) {
    std::mt19937 rng(9);
    const Trace a = random_trace(rng, 244), b = random_trace(rng, 244), c = random_trace(rng, 244);
    ::testing::internal::CaptureStdout();
    // Two points are too few for the three coefficients of the power curve and the four of the
    // sigmoid, so both fits fail and each warns once, the sigmoid first.
    const ThresholdFit two = fit_threshold(corr_level_fn(*make_experiment(40.0, {{80, a}, {60, b}})));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(kSigmoidWarning) + kPowerWarning);
    EXPECT_EQ(two.sig_coeff, (SigmoidCoeff{100, 100, 100, 100}));
    EXPECT_EQ(two.pow_coeff, (PowerCoeff{100, 100, 100}));
    EXPECT_FALSE(two.estimate.threshold.has_value());

    ::testing::internal::CaptureStdout();
    // Three points are enough to try the power curve but not the sigmoid, so one warning remains
    // and case A, which needs a usable sigmoid, is ruled out.
    const ThresholdFit three = fit_threshold(corr_level_fn(*make_experiment(40.0, {{80, a}, {60, b}, {40, c}})));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), kSigmoidWarning);
    EXPECT_FALSE(three.sig_converged);
    EXPECT_NE(three.estimate.CASE, "A");
}

TEST(CalculateThreshold, CurvesWithNotANumberCannotBeDetermined) {
    std::mt19937 rng(10);
    const Trace a = random_trace(rng, 244), b = random_trace(rng, 244);
    // The first two have no second level to compare with. The third has five levels, enough for
    // both fits, and fails only because the flat trace brings not-a-number into the curve.
    const std::vector<std::pair<const char*, std::shared_ptr<ABRExperiment>>> cases = {
        {"one level", make_experiment(40.0, {{70, a}})},
        {"one level twice", make_experiment(40.0, {{70, a}, {70, b}})},
        {"a flat trace", make_experiment(40.0, {{90, a}, {70, b}, {50, Trace(244, 0.0)}, {30, a}, {10, b}})},
    };
    for (const auto& [name, e] : cases) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(calculate_threshold(*e), kUndetermined) << name;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(kSigmoidWarning) + kPowerWarning) << name;
    }
}

TEST(CalculateThreshold, AnExperimentWithoutWaveformsIsAnError) {
    ::testing::internal::CaptureStdout();
    // Both fits are tried and warn before the error is raised: it comes from measuring an empty
    // curve, which is why the output below still holds the two warnings.
    EXPECT_EQ(error_text([] { calculate_threshold(*make_experiment(40.0, {})); }),
              "ValueError: a mean squared error needs at least one value");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(kSigmoidWarning) + kPowerWarning);
}
