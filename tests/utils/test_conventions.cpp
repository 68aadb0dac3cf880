/*
 * Pins the exact results of small shared helpers: numbers as text, rounding and truncation, an
 * insertion-ordered map, sorted unique places, and errors caught at a guard. The tests share no
 * state and can run in any order. Where a test walks a table, the expectation also prints the
 * expected text or the input, so a failure names its row. Many rows sit on both sides of a limit,
 * so a changed result there means the helper's rule has moved, not just its precision.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <tuple>
#include <vector>

#include "utils/errors.h"
#include "utils/ordered_map.h"
#include "utils/places_in_order.h"
#include "utils/qt_guard.h"
#include "utils/rounding.h"
#include "utils/text_form.h"

using namespace tarnel;

// The text is the shortest that reads back as the same double, with \".0\" added to whole numbers.
// The rows fix where the exponent form begins: 1e-4 is still written out but 1e-5 is not, and
// 9999999999999998.0 is written out but 1e16 is not. Exponents have at least two digits, and the
// sign of -0.0 is kept.
TEST(TextForm, FloatsReadBackAndKeepTheirForm) {
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},       {0.1, "0.1"},         {-2.5, "-2.5"},
        {1e-5, "1e-05"},    {1e-4, "0.0001"},     {1e16, "1e+16"},
        {1.5e16, "1.5e+16"}, {9999999999999998.0, "9999999999999998.0"},
        {123456.789, "123456.789"}, {0.0, "0.0"}, {-0.0, "-0.0"},
        {1.0 / 3.0, "0.3333333333333333"}, {2.5e-300, "2.5e-300"},
        {std::nan(""), "nan"}, {INFINITY, "inf"}, {-INFINITY, "-inf"},
        {256.0, "256.0"},   {0.00012, "0.00012"},
    };
    for (auto [x, want] : cases) EXPECT_EQ(text::of(x), want) << want;
}

// Booleans must not fall into the integer form, where true would read \"1\". An optional prints as
// its value does, or as None when empty.
TEST(TextForm, IntegersBooleansAndNone) {
    EXPECT_EQ(text::of(1), "1");
    EXPECT_EQ(text::of(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(text::of(true), "True");
    EXPECT_EQ(text::of(false), "False");
    EXPECT_EQ(text::of(std::optional<double>{}), "None");
    EXPECT_EQ(text::of(std::optional<double>{2.0}), "2.0");
    EXPECT_EQ(text::of(std::vector<int64_t>{1, -2}), "[1, -2]");
}

// Only a value that is exactly halfway in binary counts as a tie: 0.375 is one and goes to the
// even digit, 0.38, whereas -1.005 is stored slightly nearer zero and gives -1.00.
TEST(TextForm, FixedRoundsExactTiesToEvenWithoutLocale) {
    EXPECT_EQ(text::fixed(0.125, 2), "0.12");  // exact tie -> even
    EXPECT_EQ(text::fixed(0.375, 2), "0.38");
    EXPECT_EQ(text::fixed(2.675, 2), "2.67");  // 2.67499999... in binary
    EXPECT_EQ(text::fixed(1234.5, 0), "1234");
    EXPECT_EQ(text::fixed(-1.005, 2), "-1.00");
    EXPECT_EQ(text::fixed(3.0, 1), "3.0");
}

// Digits are chosen to tell one float from its neighbours, not one double from another: a third
// needs only 0.33333334, and the smallest float above zero, about 1.4e-45, is identified by the
// single digit in 1e-45.
TEST(TextForm, Float32SamplesPrintAtTheirOwnPrecision) {
    const std::pair<float, const char*> cases[] = {
        {0.1f, "0.1"},          {1.0f, "1.0"},          {-2.5f, "-2.5"},
        {1.0f / 3.0f, "0.33333334"}, {16777216.0f, "16777216.0"}, {1e-5f, "1e-05"},
        {3.4028235e38f, "3.4028235e+38"}, {1e16f, "1e+16"}, {-0.0f, "-0.0"},
        {std::nanf(""), "nan"}, {-INFINITY, "-inf"}, {1.4e-45f, "1e-45"},
    };
    for (auto [x, want] : cases) EXPECT_EQ(text::of_float32(x), want) << want;
    // The general form widens first and shows the double's digits.
    EXPECT_EQ(text::of(0.1f), "0.10000000149011612");
}

// The width is a minimum for sign and digits together, so -5 at width 4 gets two zeros, \"-005\".
// The lowest int64 is included because its magnitude does not fit in an int64, so simply negating
// it would overflow. The highest has 19 digits and gets 6 zeros to reach 25.
TEST(TextForm, ZeroPaddedCountsTheSignAndNeverCuts) {
    const std::tuple<int64_t, int, const char*> cases[] = {
        {0, 4, "0000"},     {7, 4, "0007"},     {42, 4, "0042"},   {1234, 4, "1234"},
        {12345, 4, "12345"}, {-5, 4, "-005"},    {-3, 4, "-003"},   {-123, 4, "-123"},
        {-1234, 4, "-1234"}, {5, 0, "5"},       {-5, 1, "-5"},
        {std::numeric_limits<int64_t>::min(), 4, "-9223372036854775808"},
        {std::numeric_limits<int64_t>::max(), 25, "0000009223372036854775807"},
    };
    for (auto [x, width, want] : cases) EXPECT_EQ(text::zero_padded(x, width), want) << want;
}

// 0.5 and 2.5 go down while 1.5 goes up, which rounding halves away from zero would not give. The
// -0.5 row accepts either zero, since -0.0 equals 0 in the comparison.
TEST(Rounding, HalvesToEven) {
    const std::pair<double, double> cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2},
                                               {2.4, 2}, {2.6, 3}, {-2.6, -3}, {7.0, 7}};
    for (auto [x, want] : cases) EXPECT_EQ(round_half_even(x), want) << x;
}

// The accepted range is lopsided: -2^63 is itself an int64, but 2^63 is one more than the largest
// and is refused. The check has to come before the conversion, because casting a double that does
// not fit is undefined in C++.
TEST(Rounding, TruncationTowardZeroRefusesWhatNoInt64Holds) {
    const std::pair<double, int64_t> cases[] = {
        {7.9, 7},   {-3.7, -3}, {-0.5, 0}, {0.0, 0}, {12345.0, 12345},
        {-0x1p63, std::numeric_limits<int64_t>::min()}, {0x1p62, int64_t{1} << 62},
    };
    for (auto [x, want] : cases) EXPECT_EQ(truncate_to_int64(x), want) << x;
    for (double x : {0x1p63, -0x1p64, std::nan(""), double(INFINITY), double(-INFINITY)})
        EXPECT_THROW(truncate_to_int64(x), ValueError) << x;
}

// Limiting comes first so that 1e300 or an infinity ends at a bound instead of reaching a cast to
// int that cannot hold it. What remains is cut toward zero: -5.5 within -10 to -1 gives -5. NaN
// has no place in any range, so it throws.
TEST(Rounding, ASliderPositionIsLimitedToTheRangeThenTruncated) {
    struct Case {
        double value;
        int lo, hi, want;
    };
    const Case cases[] = {
        {12.9486, -200, 200, 12}, {-126.5, -255, 255, -126}, {0.5, -255, 255, 0},   {-0.5, -255, 255, 0},
        {56.99999999999999, 0, 100, 56},  // 0.57 × 100: one low, as truncation gives it
        {12928, -200, 200, 200}, {-12928, 0, 255, 0},   {1e300, 0, 100, 100}, {-1e300, 0, 100, 0},
        {INFINITY, 1, 256, 256}, {-INFINITY, 1, 256, 1}, {-5.5, -10, -1, -5},
    };
    for (const Case& c : cases) EXPECT_EQ(slider_position(c.value, c.lo, c.hi), c.want) << c.value;
    EXPECT_THROW(slider_position(std::nan(""), 0, 1), ValueError);
}

// Follows one map through its changes, each step relying on the state the last one left. A
// replaced key stays where it was, but an erased key that returns goes last: 5, -3, 9 becomes 5,
// 9, -3. Erasing an absent key only returns false, while at and pop throw KeyError.
TEST(OrderedMap, KeepsFirstInsertionOrderThroughReplaceAndErase) {
    OrderedMap<int64_t, std::string> m;
    m.insert_or_assign(5, "a");
    m.insert_or_assign(-3, "b");
    m.insert_or_assign(9, "c");
    m.insert_or_assign(5, "A");  // keeps its place
    EXPECT_EQ(m.keys(), (std::vector<int64_t>{5, -3, 9}));
    EXPECT_EQ(m.at(5), "A");
    EXPECT_TRUE(m.erase(-3));
    EXPECT_FALSE(m.erase(-3));
    m.insert_or_assign(-3, "b2");  // re-inserted: goes to the end
    EXPECT_EQ(m.keys(), (std::vector<int64_t>{5, 9, -3}));
    EXPECT_EQ(m.pop(9), "c");
    EXPECT_THROW(m.at(9), KeyError);
    EXPECT_THROW(m.pop(9), KeyError);
    EXPECT_FALSE(m.insert_new(5, "again"));  // a key present stays as it is
    EXPECT_TRUE(m.insert_new(7, "d"));        // a new one goes to the end
    EXPECT_EQ(m.keys(), (std::vector<int64_t>{5, -3, 7}));
    EXPECT_EQ(m.at(5), "A");
    EXPECT_EQ(m.find(7)->second, "d");
    EXPECT_TRUE(m.erase(7));
    // Clearing the source after copying shows that the copy has its own entries and its own
    // lookup: both the order and find must still work.
    OrderedMap<int64_t, std::string> copy = m;
    m.clear();
    EXPECT_EQ(copy.keys(), (std::vector<int64_t>{5, -3}));
    EXPECT_EQ(copy.find(-3)->second, "b2");
}

// The call rewrites `given` in place, so the expected list is made from a copy beforehand. Drawn
// places run from 0 to count - 1 and may repeat; repeats must come out once. The fixed seed keeps
// the draw the same from run to run.
TEST(PlacesInOrder, FewAndManyComeOutSortedOnce) {
    std::mt19937 random(11);
    // Few places among many (sorted), and many among few (marked): both as a sort and unique give.
    for (const auto& [places, count] : {std::pair{10, 100000}, std::pair{2000, 100000}, std::pair{3000, 3000}}) {
        std::uniform_int_distribution<std::size_t> place(0, static_cast<std::size_t>(count) - 1);
        std::vector<std::size_t> given;
        for (int i = 0; i < places; ++i) given.push_back(place(random));
        std::vector<std::size_t> expected = given;
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        tarnel::places_in_order(given, static_cast<std::size_t>(count));
        EXPECT_EQ(given, expected) << places << " of " << count;
    }
}

// Catching by the base type shows that kind() still names the thrown type, which is what guarded
// puts in its message.
TEST(Errors, KindsAndGuard) {
    try {
        throw ValueError("bad");
    } catch (const Error& e) {
        EXPECT_STREQ(e.kind(), "ValueError");
        EXPECT_STREQ(e.what(), "bad");
    }
    std::ostringstream captured;
    // std::cout is pointed at a local buffer for the one call and must be put back before
    // `captured` goes out of scope, or later output would go to a destroyed buffer.
    auto* old = std::cout.rdbuf(captured.rdbuf());
    const bool ok = guarded("slot", [] { throw KeyError("Cannot delete child id!"); });
    std::cout.rdbuf(old);
    // guarded swallows the exception, prints caller name, kind and message on one line, and
    // reports false; a function that returns normally gives true.
    EXPECT_FALSE(ok);
    EXPECT_EQ(captured.str(), "slot: KeyError: Cannot delete child id!\n");
    EXPECT_TRUE(guarded("slot", [] {}));
}
