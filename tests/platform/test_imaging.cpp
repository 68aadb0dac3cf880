/*
 * Checks how 8-bit, 16-bit and floating-point samples are put on the 0 to 255 display scale,
 * counted in a histogram and changed by brightness and contrast. The scale hangs on display_top,
 * the sample value shown at 255: to_display scales a sample by it and display_level turns the
 * result into a whole level. Small images with known samples go through these functions, and the
 * results are compared with levels worked out by hand or with a second, simpler call. The last
 * tests cover work split over threads, the callback for finished rows and the lookup table of
 * levels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <limits>

#include "platform/imaging.h"
#include "utils/parallel_rows.h"

using namespace tarnel;
using tarnel::imaging::_adjust;
using tarnel::imaging::display_top;
using tarnel::imaging::histogram;
using tarnel::imaging::to_display;

namespace {

// A one-row, one-channel image of the given samples.
template <typename T>
ImageArray row_of(std::vector<T> samples) {
    // The size is read before the call below, as the vector is moved from there and the order in
    // which arguments are evaluated is not fixed.
    const auto n = static_cast<std::int64_t>(samples.size());
    return ImageArray::from_values(1, n, 1, std::move(samples));
}

// Display levels of a one-row image, as the display shows them.
std::vector<int> levels(const ImageArray& a) {
    // The top is measured on the image passed in, so for an adjusted image it comes from the
    // adjusted samples, not from those it started with.
    std::vector<int> out;
    const double top = display_top(a, 0);
    for (std::int64_t c = 0; c < a.cols(); ++c) out.push_back(display_level(to_display(a.get(0, c, 0), top)));
    return out;
}

// The output starts as a copy because _adjust writes into an existing image and refuses one of
// another sample type. The rectangle is first row, end row, first column, end column, with both
// ends exclusive.
ImageArray adjusted(const ImageArray& a, double brightness, double contrast) {
    ImageArray out = a;
    _adjust(a, out, 0, {0, a.rows(), 0, a.cols()}, brightness, contrast);
    return out;
}

// Unrolls the counts into a sorted list with a bin repeated as often as it was hit, so two samples
// in bin 5 give 5, 5. Expected results can then be written sample by sample.
std::vector<std::int64_t> nonzero_bins(const std::vector<std::int64_t>& counts) {
    std::vector<std::int64_t> out;
    for (size_t i = 0; i < counts.size(); ++i)
        for (std::int64_t k = 0; k < counts[i]; ++k) out.push_back(static_cast<std::int64_t>(i));
    return out;
}

const double not_a_number = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(Histogram, BinsEveryTypeOnTheDisplayScale) {
    struct Case {
        const char* name;
        ImageArray image;
        std::vector<std::int64_t> bins;
    };
    // Bins are cut down, not rounded: in full-range uint16, 256 * 255 / 65535 is 0.996 and lands
    // in bin 0, while 257 gives exactly 1. With 4095 as the top, 2048 becomes 127.5 and lands in
    // bin 127. With a float top of 2, 0.5 becomes 63.75 and lands in bin 63.
    const Case cases[] = {
        {"uint8", row_of<std::uint8_t>({0, 5, 5, 255}), {0, 5, 5, 255}},
        {"uint16 full range", row_of<std::uint16_t>({0, 256, 257, 300, 32896, 65535}), {0, 0, 1, 1, 128, 255}},
        {"uint16 12-bit data: its largest sample at the top",
         row_of<std::uint16_t>({0, 16, 2048, 4000, 4095}), {0, 0, 127, 249, 255}},
        {"float 0..1, below 0 saturated, NaN at 0", row_of<float>({float(not_a_number), -1.0f, 0.5f, 1.0f}),
         {0, 0, 127, 255}},
        {"float above 1: its largest finite sample at the top",
         row_of<float>({float(not_a_number), 0.5f, 1.0f, 2.0f, std::numeric_limits<float>::infinity()}),
         {0, 63, 127, 255, 255}},
        {"float64", row_of<double>({0.25, 1.0}), {63, 255}},
    };
    for (const auto& c : cases) {
        const auto [values, positions] = histogram(c.image, 0);
        // Both sizes are asserted first, since front() and back() on an empty vector are
        // undefined.
        ASSERT_EQ(values.size(), 256u) << c.name;
        ASSERT_EQ(positions.size(), 256u) << c.name;
        EXPECT_EQ(positions.front(), 0.0);
        EXPECT_EQ(positions.back(), 255.0);
        EXPECT_EQ(nonzero_bins(values), c.bins) << c.name;
    }
}

TEST(DisplayTop, IsTheChannelsOwnLargestSampleAtLeastOneExceptForEightBits) {
    struct Case {
        const char* name;
        ImageArray image;
        double top0, top1;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = float(not_a_number);
    // Values are interleaved by channel: {4095, 0, 17, 0} gives channel 0 the samples 4095 and 17
    // and channel 1 two zeros. In the float case channel 0 holds 0.5 and NaN, so its top is the
    // minimum of 1, and channel 1 holds infinity and 3.5, so its top is 3.5.
    const Case cases[] = {
        {"uint8: always 255", ImageArray::from_values<std::uint8_t>(1, 2, 2, {3, 0, 9, 0}), 255, 255},
        {"uint16: each channel its own, an empty one 1",
         ImageArray::from_values<std::uint16_t>(1, 2, 2, {4095, 0, 17, 0}), 4095, 1},
        {"float: finite samples only, at least 1", ImageArray::from_values<float>(1, 2, 2, {0.5f, inf, nan, 3.5f}),
         1, 3.5},
        {"float64 below zero", ImageArray::from_values<double>(1, 1, 2, {-4.0, 250.0}), 1, 250},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display_top(c.image, 0), c.top0) << c.name;
        EXPECT_EQ(display_top(c.image, 1), c.top1) << c.name;
    }
    // The image has one channel, so index 1 is the first one out of range.
    EXPECT_THROW(display_top(ImageArray::from_values<std::uint16_t>(1, 1, 1, {1}), 1), IndexError);
    // The top itself shows at exactly 255, whatever it is.
    for (double top : {4095.0, 16383.0, 65535.0, 3.0, 0.7})
        EXPECT_EQ(display_level(to_display(top, top)), 255) << top;
}

TEST(Histogram, ReadsOnlyItsChannel) {
    // Channel 1 holds 2 and 9; the other two hold 1, 1 and 3, 3, which would show up as extra bins
    // if they were read.
    auto image = ImageArray::from_values<std::uint8_t>(1, 2, 3, {1, 2, 3, 1, 9, 3});
    EXPECT_EQ(nonzero_bins(histogram(image, 1).first), (std::vector<std::int64_t>{2, 9}));
    EXPECT_THROW(histogram(image, 3), IndexError);
    EXPECT_THROW(histogram(image, -1), IndexError);
}

TEST(Adjust, NeutralSettingsKeepEverySampleExactly) {
    std::vector<std::uint8_t> bytes(256);
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop;
    // the same goes for the 16-bit loop below.
    for (int v = 0; v < 256; ++v) bytes[static_cast<size_t>(v)] = static_cast<std::uint8_t>(v);
    std::vector<std::uint16_t> words(65536);
    for (int v = 0; v < 65536; ++v) words[static_cast<size_t>(v)] = static_cast<std::uint16_t>(v);
    const auto a8 = row_of(bytes);
    const auto a16 = row_of(words);
    EXPECT_EQ(adjusted(a8, 0.0, 0.0), a8);
    EXPECT_EQ(adjusted(a16, 0.0, 0.0), a16);
    // Cutting the list to 0..4095 lowers the top to 4095, so the round trip through display levels
    // runs on another scale and must still return the same integers.
    words.resize(4096);  // 12-bit data keeps its samples too
    const auto a12 = row_of(words);
    EXPECT_EQ(adjusted(a12, 0.0, 0.0), a12);
}

TEST(Adjust, InvertsThePanelsRangeConversion) {
    // The panel turns a display range m..M into brightness 128 - (m + M) / 2 and
    // contrast 100 log10(256 / (M - m)): m must show black, M full and the middle 128.
    const double m = 40, M = 168;
    // Here brightness is 128 - 104 = 24 and contrast 100 log10(2), about 30.1, which stands for a
    // doubling around the middle: 40 goes to 0, 104 to 128 and 168 to 256.
    const double brightness = 128 - (m + M) / 2, contrast = 100 * std::log10(256 / (M - m));
    struct Case {
        const char* name;
        ImageArray image;
    };
    // Each row holds display levels 0, 40, 104, 168 and 255 in its own units: 257 per level for
    // full-range uint16, 16 per level when the top is 4080, and 10 / 255 per level for floats up
    // to 10. The last sample is the one that sets the top.
    const Case cases[] = {
        {"uint8", row_of<std::uint8_t>({0, 40, 104, 168, 255})},
        {"uint16", row_of<std::uint16_t>({0, 40 * 257, 104 * 257, 168 * 257, 65535})},
        {"float32", row_of<float>({0.0f, 40 / 255.0f, 104 / 255.0f, 168 / 255.0f, 1.0f})},
        {"uint16 holding 12-bit data", row_of<std::uint16_t>({0, 40 * 16, 104 * 16, 168 * 16, 255 * 16})},
        {"float32 up to 10", row_of<float>({0.0f, 400 / 255.0f, 1040 / 255.0f, 1680 / 255.0f, 10.0f})},
    };
    for (const auto& c : cases) {
        // Measuring the top again on the result is sound here because the last sample saturates at
        // the old top, which keeps the scale the same.
        const auto out = levels(adjusted(c.image, brightness, contrast));
        EXPECT_LE(out[0], 0) << c.name;
        EXPECT_NEAR(out[1], 0, 1) << c.name;
        EXPECT_NEAR(out[2], 128, 1) << c.name;
        EXPECT_EQ(out[3], 255) << c.name;  // 256 saturates
        EXPECT_EQ(out[4], 255) << c.name;
    }
}

TEST(Adjust, SaturatesInsteadOfWrapping) {
    // Brightness +100 pushes bright samples past the top of every type's range.
    const auto u16 = adjusted(row_of<std::uint16_t>({65535, 60000, 0}), 100.0, 0.0);
    EXPECT_EQ(u16.get(0, 0, 0), 65535.0);
    EXPECT_EQ(u16.get(0, 1, 0), 65535.0);
    // Level 100 on the full 16-bit scale is 100 * 257 = 25700.
    EXPECT_EQ(u16.get(0, 2, 0), 100.0 * 257);
    // 12-bit data saturates at its own top, and display level 100 is 100 / 255 of it.
    const auto u12 = adjusted(row_of<std::uint16_t>({4095, 0}), 100.0, 0.0);
    EXPECT_EQ(u12.get(0, 0, 0), 4095.0);
    // 100 / 255 * 4095 is 1605.9, which is stored rounded to 1606.
    EXPECT_EQ(u12.get(0, 1, 0), 1606.0);
    const auto u8 = adjusted(row_of<std::uint8_t>({250, 10}), -100.0, 0.0);
    // 10 - 100 stops at 0, where plain 8-bit arithmetic would wrap to 166.
    EXPECT_EQ(levels(u8), (std::vector<int>{150, 0}));
    const auto f = adjusted(row_of<float>({float(not_a_number), 0.9f, -3.0f}), 100.0, 0.0);
    // NaN becomes 0 and is not lifted by the brightness.
    EXPECT_EQ(f.get(0, 0, 0), 0.0);
    EXPECT_EQ(f.get(0, 1, 0), 1.0);
    // -3 is far enough below zero that adding 100 / 255 leaves it negative. Were it cut to 0
    // before the brightness was added, the result would be about 0.39.
    EXPECT_NEAR(f.get(0, 2, 0), 0.0, 1e-9);
}

TEST(Adjust, WritesOnlyItsChannelInsideTheRectangle) {
    std::vector<std::uint8_t> v(4 * 4 * 3, 100);
    const auto image = ImageArray::from_values(4, 4, 3, v);
    ImageArray out = image;
    // Rows 1 and 2 and columns 2 and 3 are written; the column end of 9 is cut to 4.
    _adjust(image, out, 1, {1, 3, 2, 9}, 50.0, 0.0);  // columns cut to the image
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int ch = 0; ch < 3; ++ch) {
                const bool inside = ch == 1 && r >= 1 && r < 3 && c >= 2;
                EXPECT_EQ(out.get(r, c, ch), inside ? 150.0 : 100.0) << r << "," << c << "," << ch;
            }
    EXPECT_THROW(_adjust(image, out, 3, {0, 4, 0, 4}, 0, 0), IndexError);
    // The shape matches the image, so the sample type alone must cause the ValueError.
    ImageArray wrong(4, 4, 3, DType::uint16);
    EXPECT_THROW(_adjust(image, wrong, 0, {0, 4, 0, 4}, 0, 0), ValueError);
}

TEST(Adjust, LargeBlocksSplitOverThreadsGiveTheSameResult) {
    std::vector<std::uint16_t> v(1200 * 1100 * 2);
    // A multiply and shift cut to 16 bits gives scattered values that are the same on every run.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint16_t>(i * 2654435761u >> 7);
    const auto image = ImageArray::from_values(1200, 1100, 2, v);
    ImageArray out = image;
    _adjust(image, out, 0, {0, 1200, 0, 1100}, 12.0, 37.0);
    // Single-row calls serve as the reference for the large block. The two can agree only if both
    // use the same top, so it must not depend on which rows are being adjusted.
    ImageArray one_row = image;
    for (std::int64_t r = 0; r < 1200; r += 97) {
        _adjust(image, one_row, 0, {r, r + 1, 0, 1100}, 12.0, 37.0);
        for (std::int64_t c = 0; c < 1100; c += 13) {
            EXPECT_EQ(out.get(r, c, 0), one_row.get(r, c, 0));
            EXPECT_EQ(out.get(r, c, 1), image.get(r, c, 1));
        }
    }
}

// Each run of rows is told once, when its rows hold their final samples,
// split over threads as on one.
TEST(Adjust, TellsOfEveryRunOfRowsOnceWhenItIsWritten) {
    for (const std::int64_t rows : {std::int64_t{5}, std::int64_t{1200}})
        for (const int parts : {1, 4}) {
            SCOPED_TRACE(testing::Message() << rows << " rows in " << parts << " parts");
            // The object needs a name: a temporary would be destroyed at the end of this
            // statement, before _adjust runs.
            const tarnel::ForceRowParts force(parts);
            std::vector<std::uint8_t> v(static_cast<std::size_t>(rows) * 1100);
            for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i * 2654435761u >> 11);
            const auto image = ImageArray::from_values(rows, 1100, 1, v);
            ImageArray expected = image;
            // Adjusted without a callback, this is the reference for what the rows must hold when
            // they are reported. The rectangle leaves out row 0, which therefore must not be
            // reported.
            _adjust(image, expected, 0, {1, rows, 3, 1000}, 40.0, 20.0);
            ImageArray out = image;
            std::mutex mutex;
            std::vector<int> told(static_cast<std::size_t>(rows), 0);
            bool final = true, short_runs = true;
            // The callback may run on several threads at once, so the lock guards the counts and
            // both flags. It reads back just the rows it was told of, as others may still be being
            // written. The flags are checked after the call returns.
            _adjust(image, out, 0, {1, rows, 3, 1000}, 40.0, 20.0, std::nullopt, [&](std::int64_t r0, std::int64_t r1) {
                const std::lock_guard lock(mutex);
                short_runs = short_runs && r1 > r0 && r1 - r0 <= 16;
                for (std::int64_t r = r0; r < r1; ++r) {
                    ++told[static_cast<std::size_t>(r)];
                    for (std::int64_t col = 3; col < 1000; col += 7) final = final && out.get(r, col, 0) == expected.get(r, col, 0);
                }
            });
            EXPECT_TRUE(final);
            EXPECT_TRUE(short_runs);
            EXPECT_EQ(told[0], 0);
            // Counting the entries equal to 1 catches both a row that was missed and one reported
            // twice, as either lowers the count.
            EXPECT_EQ(std::count(told.begin() + 1, told.end(), 1), rows - 1);
        }
}

TEST(LevelTable, GivesEveryValueTheLevelItShowsAt) {
    const std::vector<std::uint8_t> eight = imaging::level_table(DType::uint8, 255.0);
    ASSERT_EQ(eight.size(), 256u);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(eight[static_cast<std::size_t>(v)], v);
    // The table covers all 65536 values of the type although the top is 4095, so any uint16 sample
    // can index it.
    const std::vector<std::uint8_t> twelve = imaging::level_table(DType::uint16, 4095.0);
    ASSERT_EQ(twelve.size(), 65536u);
    for (std::size_t v : {std::size_t{0}, std::size_t{1}, std::size_t{2048}, std::size_t{4094}, std::size_t{4095},
                          std::size_t{4096}, std::size_t{65535}})
        EXPECT_EQ(twelve[v], display_level(to_display(static_cast<double>(v), 4095.0))) << v;
    EXPECT_EQ(twelve[65535], 255);  // above the top: saturated
    // Float samples cannot serve as table indices, so the type is refused.
    EXPECT_THROW(imaging::level_table(DType::float32, 1.0), ValueError);
}
