/*
 * Pins down the in-memory image: sample layout, copies, conversion on writing, cutting and pasting
 * of blocks, equality and display levels. Samples lie row by row with a pixel's channels side by
 * side, so sample (r, c, k) has index (r * cols + c) * channels + k. Tests that copy or cut
 * samples fill the image with a position-dependent pattern first, so a misplaced sample shows up
 * as a wrong value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "utils/image_array.h"

using namespace tarnel;

TEST(ImageArray, DtypeNamesRoundTripAndUnknownNamesAreRefused) {
    for (DType d : {DType::uint8, DType::uint16, DType::float32, DType::float64})
        EXPECT_EQ(dtype_from_name(dtype_name(d)), d);
    EXPECT_STREQ(ImageArray(1, 1, 3, DType::uint16).dtype_name(), "uint16");
    EXPECT_THROW(dtype_from_name("int7"), ValueError);
}

TEST(ImageArray, KeepsRowMajorChannelLastSamplesAndTheirBytes) {
    auto a = ImageArray::from_values<std::uint16_t>(2, 3, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    EXPECT_EQ(a.rows(), 2);
    EXPECT_EQ(a.cols(), 3);
    EXPECT_EQ(a.channels(), 2);
    EXPECT_EQ(a.nbytes(), 24u);
    // The samples hold their own indexes, and (1 * 3 + 2) * 2 + 1 = 11.
    EXPECT_EQ(a.get(1, 2, 1), 11.0);
    EXPECT_EQ(a.get(1, 0, 0), 6.0);
    std::uint16_t second;
    std::memcpy(&second, a.bytes() + 2, 2);
    EXPECT_EQ(second, 1);
    EXPECT_THROW(a.get(2, 0, 0), IndexError);
    EXPECT_THROW(a.get(0, 0, 2), IndexError);
    // Asking for another element type is refused instead of reinterpreting the bytes.
    EXPECT_THROW(a.data<std::uint8_t>(), TypeError);
    EXPECT_THROW(ImageArray::from_values<std::uint8_t>(2, 2, 1, {1, 2, 3}), ValueError);
    EXPECT_THROW(ImageArray(-1, 2, 3, DType::uint8), ValueError);
}

// Copies are whole and independent, small ones and large ones copied in
// bands alike (a band edge falls inside a row); new images start zeroed, and
// an image can take over samples made elsewhere.
TEST(ImageArray, CopiesAreWholeAndIndependentAndNewImagesStartZeroed) {
    for (const std::int64_t rows : {std::int64_t{3}, std::int64_t{4099}}) {
        SCOPED_TRACE(rows);
        ImageArray a(rows, 2731, 3, DType::uint16);  // 67 MB for the large one: four bands
        const std::uint16_t* zeros = a.data<std::uint16_t>();
        EXPECT_TRUE(std::all_of(zeros, zeros + a.size(), [](std::uint16_t v) { return v == 0; }));
        std::uint16_t* samples = a.data<std::uint16_t>();
        // Neighbouring samples get unrelated values, so a band copied to the wrong place or left
        // out would break the comparison.
        for (std::size_t i = 0; i < a.size(); ++i) samples[i] = static_cast<std::uint16_t>(i * 2654435761u >> 7);
        ImageArray copy = a;
        EXPECT_EQ(copy, a);
        EXPECT_NE(copy.bytes(), a.bytes());
        copy.set(rows - 1, 2730, 2, 7);
        EXPECT_NE(copy, a);
        ImageArray assigned(1, 1, 1, DType::float64);
        // Assignment replaces shape and type too, not just the samples.
        assigned = a;
        EXPECT_EQ(assigned, a);
        EXPECT_EQ(assigned.dtype(), DType::uint16);
    }
    SampleMemory memory = zeroed_samples(4 * sizeof(float));
    // Remembered before the move, to show below that the image uses this very block.
    const std::byte* at = memory.get();
    const float values[] = {1.5f, -2.0f, 0.25f, 8.0f};
    std::memcpy(memory.get(), values, sizeof values);
    const ImageArray taken = ImageArray::from_memory(1, 4, 1, DType::float32, std::move(memory));
    EXPECT_EQ(taken.bytes(), at);  // not copied
    EXPECT_EQ(taken.get(0, 1, 0), -2.0);
    EXPECT_EQ(taken, ImageArray::from_values<float>(1, 4, 1, {1.5f, -2.0f, 0.25f, 8.0f}));
    EXPECT_EQ(ImageArray(), ImageArray());
    EXPECT_EQ(ImageArray(ImageArray()).nbytes(), 0u);
}

TEST(ImageArray, SetNarrowsLikeAStoreIntoTheElementType) {
    ImageArray a(1, 1, 4, DType::uint8);
    // Out-of-range values are clamped (300 to 255, -5 to 0), fractions are dropped and not rounded
    // (7.9 to 7), and NaN becomes 0.
    a.set(0, 0, 0, 300.0);
    a.set(0, 0, 1, -5.0);
    a.set(0, 0, 2, 7.9);
    a.set(0, 0, 3, std::nan(""));
    EXPECT_EQ(a.get(0, 0, 0), 255.0);
    EXPECT_EQ(a.get(0, 0, 1), 0.0);
    EXPECT_EQ(a.get(0, 0, 2), 7.0);
    EXPECT_EQ(a.get(0, 0, 3), 0.0);
    ImageArray f(1, 1, 1, DType::float32);
    f.set(0, 0, 0, 1.5);
    EXPECT_EQ(f.get(0, 0, 0), 1.5);
}

TEST(ImageArray, BlocksAreCutToTheImage) {
    std::vector<std::uint8_t> v(4 * 5 * 2);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i);
    auto a = ImageArray::from_values(4, 5, 2, v);

    // The bounds are row begin, row end, column begin, column end, with the ends left out: rows 1
    // and 2, columns 2 and 3.
    const ImageArray inner = a.block({1, 3, 2, 4});
    ASSERT_EQ(inner.rows(), 2);
    ASSERT_EQ(inner.cols(), 2);
    EXPECT_EQ(inner.get(0, 0, 1), a.get(1, 2, 1));
    EXPECT_EQ(inner.get(1, 1, 0), a.get(2, 3, 0));

    const ImageArray edge = a.block({-2, 2, 3, 9});  // reaches past the top and right edges
    EXPECT_EQ(edge.rows(), 2);
    EXPECT_EQ(edge.cols(), 2);
    EXPECT_EQ(edge.get(0, 0, 0), a.get(0, 3, 0));
    // An end before its start gives an empty image, not an error.
    EXPECT_TRUE(a.block({3, 1, 0, 5}).empty());

    ImageArray b(4, 5, 2, DType::uint8);
    b.put_block(3, 4, inner);  // only its first sample lands inside
    EXPECT_EQ(b.get(3, 4, 1), inner.get(0, 0, 1));
    double sum = 0;
    // b starts zeroed, so a total of 14 + 15 = 29 shows that nothing else was written.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) sum += b.get(r, c, 0) + b.get(r, c, 1);
    EXPECT_EQ(sum, inner.get(0, 0, 0) + inner.get(0, 0, 1));
    EXPECT_THROW(b.put_block(0, 0, ImageArray(1, 1, 2, DType::uint16)), ValueError);
}

TEST(ImageArray, EqualityComparesShapeTypeAndBytes) {
    auto a = ImageArray::from_values<std::uint8_t>(1, 2, 1, {1, 2});
    EXPECT_EQ(a, ImageArray::from_values<std::uint8_t>(1, 2, 1, {1, 2}));
    // The bytes match here; the shape alone makes the difference.
    EXPECT_NE(a, ImageArray::from_values<std::uint8_t>(2, 1, 1, {1, 2}));
    EXPECT_NE(a, ImageArray::from_values<std::uint16_t>(1, 2, 1, {1, 2}));
    EXPECT_NE(a, ImageArray::from_values<std::uint8_t>(1, 2, 1, {1, 3}));
    EXPECT_EQ(ImageArray(), ImageArray(0, 0, 0, DType::uint8));
}

// Levels are clamped to 0..255 and truncated, so 255.9 stays 255. NaN needs a rule of its own, as
// converting it to an integer is undefined in C++.
TEST(ImageArray, DisplayLevelsSaturateAndShowNanAsBlack) {
    EXPECT_EQ(display_level(-3.0), 0);
    EXPECT_EQ(display_level(12.9), 12);
    EXPECT_EQ(display_level(255.9), 255);
    EXPECT_EQ(display_level(1e9), 255);
    EXPECT_EQ(display_level(std::nan("")), 0);
    EXPECT_EQ(display_level(std::numeric_limits<double>::infinity()), 255);
}
