/*
 * Checks the band-pass design and filter functions in two ways. The parameterized tests take
 * stored reference cases, design coefficients from the case's order, band edges and rate, run the
 * case's signal through the filters and compare each stage with the stored arrays. Where the
 * stored coefficients are fed in instead, equality must be exact, so design and filtering are
 * judged apart. The plain tests then use small inputs for error messages, the padding limit and
 * state handed between calls.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "state/abr_experiment.h"
#include "state/dsp/butterworth.h"
#include "state/dsp/linear_filter.h"
#include "tests/state/abr_golden.h"
#include "utils/errors.h"

using namespace tarnel;
using abr_golden::close;

namespace {

// Keeps section order, so with six coefficients a section the second one starts at index 6,
// matching the flat stored "sos" array.
std::vector<double> flatten(const dsp::Sections& sos) {
    std::vector<double> out;
    for (const auto& s : sos) out.insert(out.end(), s.begin(), s.end());
    return out;
}

class GoldenDsp : public ::testing::TestWithParam<std::string> {
protected:
    // GetParam() can be used in a member initializer because the framework sets the parameter
    // before it constructs the fixture.
    abr_golden::Case c = abr_golden::load(GetParam());
};

}  // namespace

// Coefficients agree to a few units in the last place: the reference's array
// library evaluates tan with a vector math library that is sometimes one ulp
// away from the C library's. The steady-state system behind zi is badly
// conditioned (its determinant is the denominator's sum, close to 0 for a
// low lower edge) and amplifies those ulps; with the reference's own b and a
// the whole chain agrees bit for bit.
TEST_P(GoldenDsp, DesignMatchesReference) {
    const auto tf = dsp::butter_bandpass_ba(c.order(), c.lower(), c.upper(), c.fs());
    // A band-pass doubles the order, so order 4 gives degree 8 and 9 coefficients.
    EXPECT_EQ(tf.b.size(), static_cast<size_t>(2 * c.order() + 1));
    EXPECT_TRUE(close(tf.b, c["b"], 1e-13));
    EXPECT_TRUE(close(tf.a, c["a"], 1e-13));
    EXPECT_TRUE(close(flatten(dsp::butter_bandpass_sos(c.order(), c.lower(), c.upper(), c.fs())),
                      c["sos"], 1e-13));
    EXPECT_TRUE(close(dsp::lfilter_zi(tf.b, tf.a), c["zi"], 5e-9));
    EXPECT_EQ(dsp::lfilter_zi(c["b"], c["a"]), c["zi"]);
}

TEST_P(GoldenDsp, FilteringMatchesReference) {
    const auto tf = dsp::butter_bandpass_ba(c.order(), c.lower(), c.upper(), c.fs());
    // The computed coefficients differ from the reference by rounding, hence the tolerance. The
    // next check uses the stored ones, so if only this one fails, the design is the cause and not
    // the filter loop.
    EXPECT_TRUE(close(dsp::filtfilt(tf.b, tf.a, c["x"]), c["filtfilt"], 1e-9));
    EXPECT_EQ(dsp::filtfilt(c["b"], c["a"], c["x"]), c["filtfilt"]);
    const auto sos = dsp::butter_bandpass_sos(c.order(), c.lower(), c.upper(), c.fs());
    EXPECT_TRUE(close(dsp::sosfilt(sos, c["x"]), c["sosfilt"], 1e-12));
}

// The waveform reads its signal through the same zero-phase filter.
TEST_P(GoldenDsp, WaveformGetDataMatchesReference) {
    // The experiment takes a sample period in microseconds: 25000 Hz becomes 1e6 / 25000 = 40.
    auto experiment = std::make_shared<ABRExperiment>("rec.txt", 16.0, 1e6 / c.fs());
    auto w = std::make_shared<ABRWaveform>(70.0, c["x"], 1.0, experiment);
    experiment->add_waveform(w);
    experiment->set_filter_params(c.lower(), c.upper(), c.order());
    EXPECT_TRUE(close(w->get_data(), c["filtfilt"]));
    std::vector<double> negated = c["filtfilt"];
    for (double& v : negated) v = -v;
    EXPECT_TRUE(close(w->get_data(true), negated));
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Reference, GoldenDsp, ::testing::ValuesIn(abr_golden::case_names()),
                         [](const auto& info) { return info.param; });

// Without this, losing reference cases would only shrink the parameterized suite.
TEST(GoldenDsp, AllCasesArePresent) { EXPECT_GE(abr_golden::case_names().size(), 10u); }

TEST(BandpassDesign, RejectsWhatCannotBeDesigned) {
    struct Case {
        int order;
        double lower, upper, fs;
        const char* message;
    };
    const double nan = std::nan("");
    // A NaN lower edge is expected to fail the ordering check, since NaN <= 0 is false and so is
    // NaN < 3000. An upper edge of exactly half the rate, 12500 of 25000, is already refused.
    const Case cases[] = {
        {4, 0.0, 3000.0, 25000.0, "filter critical frequencies must be greater than 0"},
        {4, -5.0, 3000.0, 25000.0, "filter critical frequencies must be greater than 0"},
        {4, 300.0, 3000.0, -25000.0, "filter critical frequencies must be greater than 0"},
        {4, 3000.0, 300.0, 25000.0, "Wn[0] must be less than Wn[1]"},
        {4, 300.0, 300.0, 25000.0, "Wn[0] must be less than Wn[1]"},
        {4, nan, 3000.0, 25000.0, "Wn[0] must be less than Wn[1]"},
        {0, 300.0, 3000.0, 25000.0, "Filter order must be at least 1"},
        {-2, 300.0, 3000.0, 25000.0, "Filter order must be at least 1"},
        {4, 300.0, 12500.0, 25000.0,
         "Digital filter critical frequencies must be 0 < Wn < fs/2 (fs=25000.0 -> fs/2=12500.0)"},
        {2, 300.0, 20000.0, 25000.0,
         "Digital filter critical frequencies must be 0 < Wn < fs/2 (fs=25000.0 -> fs/2=12500.0)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message);
        try {
            dsp::butter_bandpass_ba(k.order, k.lower, k.upper, k.fs);
            ADD_FAILURE() << "no error";
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), k.message);
        }
        EXPECT_THROW(dsp::butter_bandpass_sos(k.order, k.lower, k.upper, k.fs), ValueError);
    }
}

TEST(Filtfilt, NeedsATraceLongerThanThePadding) {
    const auto tf = dsp::butter_bandpass_ba(4, 300, 3000, 25000);  // 9 taps: padding 27
    ASSERT_EQ(dsp::filtfilt_padlen(tf.b, tf.a), 27u);
    // The limit is strict: padding by 27 mirrors samples 1 to 27 around sample 0, so index 27 must
    // exist and 28 samples are the least that work.
    for (size_t n : {0u, 1u, 26u, 27u}) {
        try {
            dsp::filtfilt(tf.b, tf.a, std::vector<double>(n, 1.0));
            ADD_FAILURE() << n << " samples accepted";
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(),
                         "The length of the input vector x must be greater than padlen, which is 27.");
        }
    }
    EXPECT_EQ(dsp::filtfilt(tf.b, tf.a, std::vector<double>(28, 1.0)).size(), 28u);
}

TEST(Lfilter, StateCarriesAcrossCallsAndIsChecked) {
    const auto tf = dsp::butter_bandpass_ba(2, 300, 3000, 25000);
    std::vector<double> x(100);
    for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.3 * static_cast<double>(i)) + 0.5;
    const auto whole = dsp::lfilter(tf.b, tf.a, x);
    // Filtering in two halves, handing the final state on, gives the same output.
    std::vector<double> first(x.begin(), x.begin() + 40), second(x.begin() + 40, x.end());
    std::vector<double> zf;
    auto y = dsp::lfilter(tf.b, tf.a, first, nullptr, &zf);
    const auto rest = dsp::lfilter(tf.b, tf.a, second, &zf);
    y.insert(y.end(), rest.begin(), rest.end());
    EXPECT_TRUE(close(y, whole, 1e-14));

    // Order 2 gives 5 taps and therefore 4 state values; 3 is one short.
    const std::vector<double> wrong(3, 0.0);
    EXPECT_THROW(dsp::lfilter(tf.b, tf.a, x, &wrong), ValueError);
    EXPECT_THROW(dsp::lfilter({}, tf.a, x), ValueError);
    // Coefficients are normalised by the leading denominator value, which therefore cannot be 0.
    EXPECT_THROW(dsp::lfilter(tf.b, {0.0, 1.0}, x), ValueError);
}

TEST(Lfilter, SteadyStateStartPassesAConstantUnchanged) {
    // A unit step started in steady state stays at the filter's DC gain (0 for a band-pass).
    const auto tf = dsp::butter_bandpass_ba(3, 500, 2000, 50000);
    // zi belongs to a step of height 1, so it fits this input of ones unscaled.
    auto zi = dsp::lfilter_zi(tf.b, tf.a);
    const auto y = dsp::lfilter(tf.b, tf.a, std::vector<double>(50, 1.0), &zi);
    for (double v : y) EXPECT_NEAR(v, 0.0, 1e-12);
}

TEST(OddExtension, MirrorsThroughTheEndPoints) {
    const std::vector<double> x{1, 2, 4, 7, 11};
    // Each added sample is twice the end value minus its mirror image: 2*1-4 = -2 and 2*1-2 = 0 on
    // the left, 2*11-7 = 15 and 2*11-4 = 18 on the right.
    EXPECT_EQ(dsp::odd_ext(x, 2), (std::vector<double>{-2, 0, 1, 2, 4, 7, 11, 15, 18}));
    EXPECT_EQ(dsp::odd_ext(x, 0), x);
    // Five samples can be extended by at most 4, as the end point itself is not mirrored.
    EXPECT_THROW(dsp::odd_ext(x, 5), ValueError);
}

TEST(Sosfilt, RejectsSectionsWithoutUnitLeadingDenominator) {
    // The fourth value is the leading denominator coefficient, here 2 instead of the required 1.
    EXPECT_THROW(dsp::sosfilt({dsp::Section{1, 0, 0, 2, 0, 0}}, {1.0, 2.0}), ValueError);
    EXPECT_TRUE(dsp::sosfilt({}, {}).empty());
}
