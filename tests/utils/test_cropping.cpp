/*
 * Checks how an image of shape [C, X, Y, Z] is cut into a grid of overlapping windows, how that
 * grid is counted without cutting, and how single boxes are sliced from trailing axes. The window
 * tests number the voxels, so a window's first value gives away its position. Both the sequence
 * and the count write the clamped crop size back into the caller's vector, so a test that needs
 * the original size again copies it first. The sequence checks its arguments in begin(), not when
 * it is made.
 */
#include <gtest/gtest.h>

#include <ATen/ATen.h>

#include <array>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "utils/cropping.h"
#include "tests/support/test_support.h"
#include "utils/errors.h"

using tarnel::test_support::message_of;

using tarnel::AssertionError;
using tarnel::IndexError;
using tarnel::RuntimeError;
using tarnel::TypeError;
using tarnel::ValueError;
using Starts = std::vector<std::array<int64_t, 3>>;

namespace {

// An image whose every voxel holds its own flat index, so a window's first
// voxel tells where it was cut.
at::Tensor numbered(std::vector<int64_t> shape) {
    // Row-major numbering: in shape {1, 10, 10, 10} the voxel [0][7][1][2] holds 712.
    return at::arange(c10::multiply_integers(shape), at::kLong).reshape(shape);
}

// Collects the starts in the order the sequence yields them. crop_size is not const because the
// first step clamps it, and the size check in the loop relies on reading the clamped values.
Starts starts_of(const at::Tensor& image, std::vector<int64_t>& crop_size, CropOverlap overlap) {
    Starts starts;
    for (const auto& item : crops(image, crop_size, overlap)) {
        // The window is a view of the image, cut where its start says.
        EXPECT_TRUE(item.window.is_alias_of(image));
        const auto [x, y, z] = item.start;
        EXPECT_EQ(item.window[0][0][0][0][0].item<int64_t>(), image[0][x][y][z].item<int64_t>());
        EXPECT_EQ(item.window.sizes(),
                  (std::vector<int64_t>{1, image.size(0), crop_size[0], crop_size[1], crop_size[2]}));
        starts.push_back(item.start);
    }
    return starts;
}

// The last axis varies fastest and repeated positions are kept, so grid({0, 36}, {0, 16}, {0})
// gives (0,0,0), (0,16,0), (36,0,0), (36,16,0).
Starts grid(std::vector<int64_t> xs, std::vector<int64_t> ys, std::vector<int64_t> zs) {
    Starts out;
    for (auto x : xs)
        for (auto y : ys)
            for (auto z : zs) out.push_back({x, y, z});
    return out;
}

}  // namespace

TEST(Crops, WindowsFollowTheGridAndEndFlushWithTheImage) {
    struct Case {
        const char* name;
        // clamped is the crop after each entry is cut to its axis length; distinct counts
        // different starts, since windows pushed back to the same place stay in starts.
        std::vector<int64_t> shape, crop, overlap, clamped;
        Starts starts;
        size_t distinct;
    };
    // Windows advance by the clamped crop minus twice the overlap, and one that would pass the end
    // is moved back. With length 100, crop 64 and overlap 8 the step is 48, so 0, 48 and 96 become
    // 0, 36 and 36. An overlap of -1 with crop 4 gives step 6, which leaves voxels 4 and 5
    // uncovered.
    const Case cases[] = {
        {"crop clamped along z", {3, 100, 80, 20}, {64, 64, 64}, {0, 0, 0}, {64, 64, 20},
         grid({0, 36}, {0, 16}, {0}), 4},
        {"exact fit", {1, 64, 64, 64}, {64, 64, 64}, {0, 0, 0}, {64, 64, 64}, grid({0}, {0}, {0}), 1},
        {"one voxel over", {1, 65, 64, 64}, {64, 64, 64}, {0, 0, 0}, {64, 64, 64}, grid({0, 1}, {0}, {0}), 2},
        {"last windows moved back onto each other", {1, 100, 100, 10}, {64, 64, 8}, {8, 8, 2}, {64, 64, 8},
         grid({0, 36, 36}, {0, 36, 36}, {0, 2, 2}), 8},
        {"axes smaller than the crop", {1, 50, 50, 50}, {64, 64, 64}, {10, 10, 10}, {50, 50, 50},
         grid({0, 0}, {0, 0}, {0, 0}), 1},
        {"negative overlap leaves gaps", {1, 10, 10, 10}, {4, 4, 4}, {-1, 0, 0}, {4, 4, 4},
         grid({0, 6}, {0, 4, 6}, {0, 4, 6}), 18},
    };
    for (const auto& c : cases) {
        const at::Tensor image = numbered(c.shape);
        std::vector<int64_t> crop = c.crop;
        const Starts starts = starts_of(image, crop, c.overlap);
        EXPECT_EQ(crop, c.clamped) << c.name;
        EXPECT_EQ(starts, c.starts) << c.name;
        const std::set<std::array<int64_t, 3>> distinct(starts.begin(), starts.end());
        EXPECT_EQ(distinct.size(), c.distinct) << c.name;

        // A fresh copy, because crop was already clamped above and would hide a count that fails
        // to clamp.
        std::vector<int64_t> count_crop = c.crop;
        EXPECT_EQ(get_total_num_crops(c.shape, count_crop, c.overlap), int64_t(starts.size())) << c.name;
        EXPECT_EQ(count_crop, c.clamped) << c.name;
    }
}

TEST(Crops, CountMatchesTheWindowsForAnyShape) {
    std::mt19937 rng(7);
    // Lengths and crops start at 1, so the overlap assertion is the one refusal expected; another
    // exception would fail the test.
    std::uniform_int_distribution<int64_t> size(1, 40), crop(1, 48), overlap(-3, 10);
    int checked = 0;
    while (checked < 200) {
        const std::vector<int64_t> shape = {2, size(rng), size(rng), size(rng)};
        std::vector<int64_t> crop_size = {crop(rng), crop(rng), crop(rng)};
        const std::vector<int64_t> margins = {overlap(rng), overlap(rng), overlap(rng)};
        std::vector<int64_t> count_crop = crop_size;
        int64_t expected;
        try {
            expected = get_total_num_crops(shape, count_crop, margins);
        } catch (const AssertionError&) {
            continue;  // overlap of half a crop or more
        }
        int64_t yielded = 0;
        for (const auto& item : crops(at::zeros(shape), crop_size, margins)) {
            for (int i = 0; i < 3; ++i) {
                ASSERT_GE(item.start[i], 0);
                // crop_size is already clamped here, and i + 1 skips the channel axis.
                ASSERT_LE(item.start[i] + crop_size[i], shape[i + 1]);
            }
            ++yielded;
        }
        ASSERT_EQ(yielded, expected);
        ++checked;
    }
    // The largest documented case, by count only.
    std::vector<int64_t> crop_size = {96, 96, 32};
    // The steps are 96 - 32 = 64 for x and y and 32 - 8 = 24 for z, which gives 4, 5 and 2
    // windows.
    EXPECT_EQ(get_total_num_crops(std::vector<int64_t>{1, 200, 300, 40}, crop_size, std::vector<int64_t>{16, 16, 4}),
              40);
}

// Making the sequence does no work; begin() clamps and checks first. The overlap of 2 leaves crop
// 4 a step of 0 along y, so begin() throws, but x has been clamped from 64 to 10 by then.
TEST(Crops, NothingHappensBeforeTheFirstRequestAndNothingAfterAFailure) {
    const at::Tensor image = at::zeros({1, 10, 10, 10});
    std::vector<int64_t> crop_size = {64, 4, 4};
    Crops sequence = crops(image, crop_size, std::vector<int64_t>{2, 2, 2});
    EXPECT_EQ(crop_size, (std::vector<int64_t>{64, 4, 4}));  // not clamped yet
    EXPECT_THROW(sequence.begin(), AssertionError);
    EXPECT_EQ(crop_size, (std::vector<int64_t>{10, 4, 4}));
    EXPECT_FALSE(sequence.next().has_value());
    EXPECT_TRUE(sequence.begin() == sequence.end());

    // The caller may stop early; the rest is never made.
    std::vector<int64_t> small = {2, 2, 2};
    Crops partial = crops(image, small);
    auto it = partial.begin();
    EXPECT_EQ(it->start, (std::array<int64_t, 3>{0, 0, 0}));
    ++it;
    EXPECT_EQ(it->start, (std::array<int64_t, 3>{0, 0, 2}));
}

TEST(Crops, FailedChecksCarryTheirMessages) {
    const at::Tensor image = at::zeros({1, 10, 10, 10});
    const std::vector<int64_t> shape = {1, 10, 10, 10};
    struct Case {
        std::vector<int64_t> overlap;
        // The two functions word the same failure differently: the sequence writes out the
        // subtraction, the count shows twice the overlap against the crop. For overlap 3 and crop
        // 4 that is 4 - 6 = -2 and 6.
        const char* crops_tail;
        const char* count_tail;
    };
    const std::string head = "Overlap in x dimmension cannot be equal to or larger than crop size... ";
    const Case cases[] = {
        {{2, 2, 2}, "4 - 4 = 0 < 4", "4 < 4"},
        {{3, 3, 3}, "4 - 6 = -2 < 4", "6 < 4"},
    };
    for (const auto& c : cases) {
        std::vector<int64_t> crop_size = {4, 4, 4};
        EXPECT_EQ(message_of([&] { crops(image, crop_size, c.overlap).begin(); }), head + c.crops_tail);
        EXPECT_EQ(message_of([&] { get_total_num_crops(shape, crop_size, c.overlap); }), head + c.count_tail);
        EXPECT_THROW(get_total_num_crops(shape, crop_size, c.overlap), AssertionError);
    }
    std::vector<int64_t> crop_size = {4, 4, 8};
    EXPECT_EQ(message_of([&] { get_total_num_crops(shape, crop_size, std::vector<int64_t>{0, 1, 4}); }),
              "Overlap in z dimmension cannot be equal to or larger than crop size... 8 < 8");
}

TEST(Crops, MalformedArguments) {
    // Two crop sizes for three spatial axes: the shape check.
    std::vector<int64_t> two = {64, 64};
    const std::string shape_message = message_of([&] { crops(at::zeros({1, 100, 100, 100}), two).begin(); });
    EXPECT_EQ(shape_message.rfind("Image Shape must equal the shape of the crop.\n", 0), 0u) << shape_message;
    EXPECT_THROW(get_total_num_crops(std::vector<int64_t>{1, 100, 100, 100}, two, std::vector<int64_t>{0, 0, 0}),
                 AssertionError);
    std::vector<int64_t> three = {4, 4, 4};
    EXPECT_THROW(get_total_num_crops(std::vector<int64_t>{1, 10, 10, 10}, three, std::vector<int64_t>{0, 0}),
                 AssertionError);

    // More crop sizes than spatial axes: fails while clamping, after the first
    // entries have been written back.
    std::vector<int64_t> crop_size = {64, 64, 64};
    EXPECT_THROW(crops(at::zeros({1, 10, 10}), crop_size).begin(), IndexError);
    // The two spatial axes clamp the first two entries to 10; the third has no axis to be read
    // against and keeps 64.
    EXPECT_EQ(crop_size, (std::vector<int64_t>{10, 10, 64}));

    std::vector<int64_t> c2 = {4, 4, 4};
    EXPECT_THROW(get_total_num_crops(std::vector<int64_t>{1, 10, 10, 10}, c2, std::nullopt), TypeError);
    EXPECT_THROW(crops(at::zeros({1, 10, 10, 10}), c2, std::nullopt).begin(), TypeError);
    EXPECT_THROW(crops(at::Tensor(), c2).begin(), ValueError);

    // Negative overlaps can let a crop of no voxels through the overlap check.
    std::vector<int64_t> negative = {-2, 4, 4};
    // Twice the overlap is -6, so -2 + 6 = 4 passes the overlap check and the size itself has to
    // be refused.
    EXPECT_THROW(crops(at::zeros({1, 10, 10, 10}), negative, std::vector<int64_t>{-3, 0, 0}).begin(), ValueError);
    std::vector<int64_t> zero = {0, 4, 4};
    EXPECT_THROW(get_total_num_crops(std::vector<int64_t>{1, 10, 10, 10}, zero, std::vector<int64_t>{-1, 0, 0}),
                 ValueError);
    std::vector<int64_t> huge = {4, 4, 4};
    EXPECT_THROW(get_total_num_crops(std::vector<int64_t>{1, 10, 10, 10}, huge,
                                     std::vector<int64_t>{INT64_MIN, 0, 0}),
                 ValueError);
}

TEST(CropBoxes, SlicesOfTheTrailingAxes) {
    const at::Tensor image = numbered({1, 10, 10, 10});
    // The arguments are three starts, then three sizes. Only 2 of the 5 planes asked for exist
    // after start 8 on an axis of 10, so the box is cut short and not refused.
    const at::Tensor cut = _crop3d(image, 8, 0, 0, 5, 10, 10);
    EXPECT_EQ(cut.sizes(), (std::vector<int64_t>{1, 2, 10, 10}));
    EXPECT_TRUE(cut.is_alias_of(image));
    // A negative start counts from the end of the axis.
    const at::Tensor tail = _crop3d(image, -3, 1, 2, 2, 3, 4);
    EXPECT_EQ(tail.sizes(), (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(tail[0][0][0][0].item<int64_t>(), image[0][7][1][2].item<int64_t>());

    const at::Tensor flat = numbered({3, 6, 8});
    const at::Tensor box = _crop2d(flat, 2, 5, 10, 2);
    EXPECT_EQ(box.sizes(), (std::vector<int64_t>{3, 4, 2}));
    EXPECT_EQ(box[1][0][0].item<int64_t>(), flat[1][2][5].item<int64_t>());

    EXPECT_THROW(_crop3d(at::zeros({10, 10}), 0, 0, 0, 1, 1, 1), IndexError);
    EXPECT_THROW(_crop2d(at::zeros({10}), 0, 0, 1, 1), IndexError);
    // Start plus size would pass the int64 range, which is an error, unlike a box that merely
    // reaches past the axis.
    EXPECT_THROW(_crop2d(at::zeros({10, 10}), INT64_MAX, 0, 1, 1), ValueError);
}

TEST(CropBoxes, IdenticalSizeKeepsTheSmallerOfEachTrailingAxis) {
    // Counted from the last axis, min(30, 30), min(20, 15) and min(10, 12) give 30, 15 and 10; the
    // leading 2 and 5 are left alone.
    const auto [a, b] = crop_to_identical_size(at::zeros({2, 10, 20, 30}), at::zeros({5, 12, 15, 30}));
    EXPECT_EQ(a.sizes(), (std::vector<int64_t>{2, 10, 15, 30}));
    EXPECT_EQ(b.sizes(), (std::vector<int64_t>{5, 10, 15, 30}));

    EXPECT_EQ(message_of([] { crop_to_identical_size(at::zeros({10, 20}), at::zeros({5, 5, 5})); }),
              "Only supports tensors with minimum 3dimmensions and shape [..., X, Y, Z]");
    EXPECT_THROW(crop_to_identical_size(at::zeros({10, 20}), at::zeros({5, 5, 5})), RuntimeError);
    // The error type tells which argument has too few axes: RuntimeError for the first, IndexError
    // for the second.
    EXPECT_THROW(crop_to_identical_size(at::zeros({5, 5, 5}), at::zeros({10, 20})), IndexError);
}
