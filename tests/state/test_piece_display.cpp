// The display buffer of a piece: adjustments and the image the canvas shows.
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>

#include "platform/imaging.h"
#include "tests/state/piece_fixtures.h"
#include "tests/support/run_seed.h"
#include "utils/errors.h"

using namespace tarnel;
using PieceDisplay = PieceTest;

namespace {

ChannelAdjustmentPtr record(std::int64_t channel, Number brightness, Number contrast) {
    auto a = std::make_shared<ChannelAdjustment>();
    a->channel = channel;
    a->brightness = brightness;
    a->contrast = contrast;
    return a;
}

// Byte (row, col, channel) of an RGB888 image.
int byte_at(const QImage& img, int r, int c, int ch) { return img.constScanLine(r)[c * 3 + ch]; }

}  // namespace

TEST_F(PieceDisplay, UnadjustedEightBitImageShowsItsSamples) {
    auto p = make_piece(gradient(4, 3));
    QImage img = p->get_image_buffer_as_qimage();
    ASSERT_EQ(img.width(), 3);
    ASSERT_EQ(img.height(), 4);
    EXPECT_EQ(img.format(), QImage::Format_RGB888);
    EXPECT_EQ(img.bytesPerLine(), 9);  // no padding to four bytes
    EXPECT_EQ(img.constScanLine(1) - img.constScanLine(0), 9);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(byte_at(img, r, c, ch), p->image.get(r, c, ch));
    p.reset();
    EXPECT_EQ(byte_at(img, 3, 2, 2), 50 + (3 * 7 + 2 * 3 + 100) % 150);  // the image owns its pixels
}

TEST_F(PieceDisplay, ChannelsBeyondThreeAreLeftOutAndMissingOnesShowBlack) {
    auto four = make_piece(gradient(2, 2, 4));
    const QImage a = four->get_image_buffer_as_qimage();
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(byte_at(a, 1, 1, ch), four->image.get(1, 1, ch));

    auto one = make_piece(ImageArray::from_values<std::uint8_t>(1, 2, 1, {9, 200}));
    const QImage b = one->get_image_buffer_as_qimage();
    EXPECT_EQ(byte_at(b, 0, 1, 0), 200);
    EXPECT_EQ(byte_at(b, 0, 1, 1), 0);
    EXPECT_EQ(byte_at(b, 0, 1, 2), 0);
    EXPECT_THROW(one->apply_adjustment(record(2, 0, 0)), IndexError);
    EXPECT_TRUE(make_piece(ImageArray(0, 5, 3, DType::uint8))->get_image_buffer_as_qimage().isNull());
}

TEST_F(PieceDisplay, SixteenBitAndFloatImagesMapTheirFullRangeWithoutWrapping) {
    struct Case {
        const char* name;
        ImageArray image;
        std::vector<int> shown;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"uint16", ImageArray::from_values<std::uint16_t>(1, 5, 1, {0, 300, 257 * 100, 65534, 65535}),
         {0, 1, 100, 254, 255}},
        {"float32", ImageArray::from_values<float>(1, 5, 1, {nan, -1.0f, 0.5f, 1.0f, 1.0f}), {0, 0, 127, 255, 255}},
        // Up to its largest sample, which shows at full brightness.
        {"float32 beyond 1", ImageArray::from_values<float>(1, 5, 1, {nan, -1.0f, 0.5f, 1.0f, 7.0f}),
         {0, 0, 18, 36, 255}},
    };
    for (const auto& c : cases) {
        auto p = make_piece(c.image);
        const QImage img = p->get_image_buffer_as_qimage();
        for (int k = 0; k < 5; ++k) EXPECT_EQ(byte_at(img, 0, k, 0), c.shown[static_cast<size_t>(k)]) << c.name << " " << k;
        // The histogram bins the same levels the display shows.
        std::vector<std::int64_t> expected(256, 0);
        for (int level : c.shown) ++expected[static_cast<size_t>(level)];
        EXPECT_EQ(p->histogram[0].values, expected) << c.name;
    }
}

TEST_F(PieceDisplay, TwelveBitDataInASixteenBitImageFillsTheDisplayChannelByChannel) {
    // Channel 0 reaches 4095, channel 1 16383, channel 2 holds nothing.
    auto p = make_piece(ImageArray::from_values<std::uint16_t>(1, 3, 3, {0, 0, 0,  //
                                                                       2048, 4096, 0,  //
                                                                       4095, 16383, 0}));
    const QImage img = p->get_image_buffer_as_qimage();
    const int shown[3][3] = {{0, 0, 0}, {127, 63, 0}, {255, 255, 0}};
    for (int k = 0; k < 3; ++k)
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(byte_at(img, 0, k, ch), shown[k][ch]) << k << " " << ch;
    for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(p->histogram[static_cast<size_t>(ch)].values[255], 1) << ch;
    // An adjustment works on the same scale: brightness +100 lifts black to level 100.
    p->apply_adjustment(record(0, 100, 0));
    const QImage brighter = p->get_image_buffer_as_qimage();
    EXPECT_EQ(byte_at(brighter, 0, 0, 0), 100);
    EXPECT_EQ(byte_at(brighter, 0, 2, 0), 255);
    EXPECT_EQ(byte_at(brighter, 0, 1, 1), 63);  // other channels as they were
    // The live square takes the same scale.
    p->enable_live_mode({Number(0), Number(0), Number(1), Number(1)});
    p->apply_adjustment(record(1, 100, 0));
    EXPECT_EQ(byte_at(p->get_image_buffer_as_qimage(), 0, 0, 1), 100);
}

TEST_F(PieceDisplay, AdjustmentsRecomputeOneChannelFromTheImage) {
    // Every sample at display level 100, but one pixel, (1, 0), at the top of every channel.
    std::vector<std::uint16_t> samples(12, 257 * 100);
    for (std::size_t ch = 0; ch < 3; ++ch) samples[6 + ch] = 65535;
    auto p = make_piece(ImageArray::from_values<std::uint16_t>(2, 2, 3, samples));
    const QImage before = p->get_image_buffer_as_qimage();
    auto first = record(1, 50, 0);
    p->apply_adjustment(first);
    EXPECT_EQ(p->adjustments[1], first);  // the record itself, not a copy
    EXPECT_EQ(byte_at(before, 0, 0, 1), 100);  // an image taken earlier keeps its pixels
    QImage after = p->get_image_buffer_as_qimage();
    EXPECT_EQ(byte_at(after, 1, 1, 1), 150);
    EXPECT_EQ(byte_at(after, 1, 1, 0), 100);

    // Two records for one channel: both applied, the second one kept.
    auto brighter = record(1, 100, 0), darker = record(1, -20, 0);
    p->apply_adjustment(ChannelAdjustmentList{brighter, darker});
    EXPECT_EQ(p->adjustments[1], darker);
    EXPECT_EQ(byte_at(p->get_image_buffer_as_qimage(), 0, 1, 1), 80);
    // Recomputed from the image, not from the previous display.
    p->apply_adjustment(record(1, 0, 0));
    EXPECT_EQ(p->_display_image_buffer, p->image);

    p->apply_adjustment(ChannelAdjustmentList{});
    EXPECT_EQ(p->_display_image_buffer, p->image);
    auto stored = p->adjustments;
    EXPECT_THROW(p->apply_adjustment(record(3, 0, 0)), IndexError);
    EXPECT_THROW(p->apply_adjustment(ChannelAdjustmentPtr{}), ValueError);
    EXPECT_EQ(p->adjustments, stored);
    // A failing record stops the list; the records before it stay applied.
    EXPECT_THROW(p->apply_adjustment(ChannelAdjustmentList{record(0, 10, 0), record(5, 0, 0), record(2, 10, 0)}),
                 IndexError);
    EXPECT_EQ(p->_display_image_buffer.get(0, 0, 0), 110.0 * 257);
    EXPECT_EQ(p->_display_image_buffer.get(0, 0, 2), 100.0 * 257);
}

TEST_F(PieceDisplay, DefaultRecordAppliesContrastOne) {
    auto p = make_piece(gradient(6, 6));
    auto with_saturation = record(0, 0, 1);
    with_saturation->saturation = Number(0);
    p->apply_adjustment(with_saturation);
    ImageArray expected = p->image;
    imaging::_adjust(p->image, expected, 0, {0, 6, 0, 6}, 0.0, 1.0);
    EXPECT_EQ(p->_display_image_buffer, expected);
    EXPECT_NE(p->_display_image_buffer, p->image);  // contrast 1 is a gain of 10^0.01
}

TEST_F(PieceDisplay, ListsAreHandedOutThemselves) {
    EXPECT_EQ(&piece->get_histogram(), &piece->get_histogram());
    EXPECT_EQ(&piece->get_adjustments(), &piece->adjustments);
    const ImageArray shown = piece->_display_image_buffer;
    piece->get_adjustments()[1]->brightness = Number(90);  // the piece's record now, the display as it was
    EXPECT_EQ(piece->adjustments[1]->brightness.as_double(), 90.0);
    EXPECT_EQ(piece->_display_image_buffer, shown);
}

// Until something reads the display buffer or a step writes pixels of it, a
// piece holds its pixels once: each channel follows from the image through
// its transfer, and the first read finds every step applied.
TEST_F(PieceDisplay, DisplayBufferIsHeldOnlyOnceItsPixelsAreNeeded) {
    const ImageArray image = gradient(3 * DisplayCompletion::kTileRows + 5, DisplayCompletion::kTileCols + 9);
    const auto adjusted = [&](Piece& p) {
        p.apply_adjustment(ChannelAdjustmentList{record(1, 30, 10)}, PixelRect{}, {});
        p.apply_adjustment(ChannelAdjustmentList{record(2, -20, 5)}, PixelRect{}, {});
    };
    auto whole = make_piece(image);
    whole->apply_adjustment(ChannelAdjustmentList{record(1, 30, 10), record(2, -20, 5)});
    const ImageArray expected = whole->display_image_buffer();
    ASSERT_NE(expected, image);
    const Coords<4> square{Number(10), Number(20), Number(70), Number(90)};

    using Step = std::function<void(Piece&)>;
    const std::pair<const char*, Step> keeping[] = {
        {"steps with no pixels first", [](Piece&) {}},
        {"a step whose first pixels lie outside the image",
         [](Piece& p) { p.apply_adjustment(ChannelAdjustmentList{record(0, 0, 0)}, {-9, -1, 0, 40}, {}); }},
        {"the live square entered, reset and left",
         [&](Piece& p) {
             stdout_of([&] {
                 p.enable_live_mode(square);
                 p.reset_live_mode_adjustment();
                 p.disable_live_mode();
             });
         }},
        {"the display channels asked for", [](Piece& p) { (void)p.display_channel(1); }},
    };
    for (const auto& [name, step] : keeping) {
        auto p = make_piece(image);
        adjusted(*p);
        step(*p);
        EXPECT_TRUE(p->_display_image_buffer.empty()) << name;
        EXPECT_EQ(p->display_image_buffer(), expected) << name;
    }

    const std::pair<const char*, Step> holding[] = {
        {"the buffer read", [](Piece& p) { (void)p.display_image_buffer(); }},
        {"a part finished", [](Piece& p) { p.finish_display({0, 1, 0, 1}); }},
        {"a step with pixels first",
         [](Piece& p) { p.apply_adjustment(ChannelAdjustmentList{record(1, 30, 10)}, {0, 1, 0, 1}, {}); }},
        {"the shown image made", [](Piece& p) { (void)p.get_image_buffer_as_qimage(); }},
    };
    for (const auto& [name, step] : holding) {
        auto p = make_piece(image);
        adjusted(*p);
        step(*p);
        EXPECT_FALSE(p->_display_image_buffer.empty()) << name;
        p->finish_display({0, image.rows(), 0, image.cols()});
        EXPECT_EQ(p->_display_image_buffer, expected) << name;
    }

    // A live step writes the buffer: the square saved and the pixels around it are the steps'.
    auto live = make_piece(image);
    adjusted(*live);
    stdout_of([&] {
        live->enable_live_mode(square);
        EXPECT_TRUE(live->_display_image_buffer.empty());
        EXPECT_EQ(*live->_previous_live_image_buffer, expected.block({20, 90, 10, 70}));
        live->apply_adjustment(record(0, 50, 0));
    });
    ASSERT_FALSE(live->_display_image_buffer.empty());
    ImageArray around = live->display_image_buffer();
    around.put_block(20, 10, expected.block({20, 90, 10, 70}));
    EXPECT_EQ(around, expected);
    stdout_of([&] { live->reset_live_mode_adjustment(); });
    EXPECT_EQ(live->display_image_buffer(), expected);
}

// Adjustment steps that recompute a part first leave the rest to the display
// thread or to whoever reads: every reader sees what the same records applied
// whole give, whatever part came first, however far the background got, and
// whichever parts were read or live squares adjusted between the steps.
TEST_F(PieceDisplay, StepsWithAPartFirstReadAsTheWholeAdjustment) {
    const unsigned seed = tarnel::testing::seed_of_run("TARNEL_STEP_SEED");
    std::mt19937 random(seed);
    // Several tiles of the background's in each direction, edges cut short.
    const std::int64_t rows = 3 * DisplayCompletion::kTileRows + 17, cols = 2 * DisplayCompletion::kTileCols + 31;
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(rows * cols * 3));
    for (auto& s : samples) s = static_cast<std::uint8_t>(random() % 256);
    const ImageArray image = ImageArray::from_values(rows, cols, 3, std::move(samples));
    std::uniform_int_distribution<std::int64_t> row(-10, rows + 10), col(-10, cols + 10), channel(0, 2),
        level(-60, 60);
    const auto some_part = [&] {
        const std::int64_t r0 = row(random), c0 = col(random);
        return PixelRect{r0, r0 + row(random) / 4, c0, c0 + col(random) / 4};
    };
    // Each reader after a few steps, on a piece of its own.
    using Reader = std::function<ImageArray(Piece&)>;
    const std::pair<const char*, Reader> readers[] = {
        {"the finished buffer", [](Piece& p) { return p.display_image_buffer(); }},
        {"the shown image",
         [&](Piece& p) {
             const QImage shown = p.get_image_buffer_as_qimage();
             return ImageArray::from_values(rows, cols, 3,
                                            std::vector<std::uint8_t>(shown.constBits(), shown.constBits() + rows * cols * 3));
         }},
        {"a part finished",
         [](Piece& p) {
             p.finish_display({5, 150, 40, 400});
             return p._display_image_buffer.block({5, 150, 40, 400});
         }},
        {"the live square saved",
         [](Piece& p) {
             p.enable_live_mode({Number(30), Number(20), Number(300), Number(100)});
             return *p._previous_live_image_buffer;
         }},
    };
    for (const auto& [name, read] : readers)
        for (int run = 0; run < 4; ++run) {
            auto stepped = make_piece(image), whole = make_piece(image);
            const int steps = 1 + static_cast<int>(random() % 6);
            for (int s = 0; s < steps; ++s) {
                auto r = record(channel(random), Number(level(random)), Number(level(random)));
                if (random() % 4 == 0) {
                    // A live square adjusted on both, then reset or left with its pixels.
                    const PixelRect at = some_part();
                    const Coords<4> square{Number(at.col0), Number(at.row0), Number(at.col1), Number(at.row1)};
                    const bool reset = random() % 2 == 0;
                    for (Piece* p : {stepped.get(), whole.get()})
                        stdout_of([&] {
                            p->enable_live_mode(square);
                            p->apply_adjustment(r);
                            if (reset) p->reset_live_mode_adjustment();
                            p->disable_live_mode();
                        });
                    continue;
                }
                if (random() % 4 == 0) stepped->finish_display(some_part());  // a part read between steps
                // Often no pixels first, as the canvas steps.
                const PixelRect first = random() % 3 == 0 ? PixelRect{} : some_part();
                // Told of every part recomputed now, which covers the part asked for.
                std::vector<std::uint8_t> told(static_cast<std::size_t>(rows * cols), 0);
                std::mutex telling;
                stepped->apply_adjustment(ChannelAdjustmentList{r}, first, [&](std::int64_t c, const PixelRect& at) {
                    std::lock_guard lock(telling);
                    if (c != r->channel) return;
                    for (std::int64_t y = at.row0; y < at.row1; ++y)
                        for (std::int64_t x = at.col0; x < at.col1; ++x) told[static_cast<std::size_t>(y * cols + x)] = 1;
                });
                whole->apply_adjustment(r);
                const PixelRect shown = image.clip(first);
                for (std::int64_t y = shown.row0; y < shown.row1; ++y)
                    for (std::int64_t x = shown.col0; x < shown.col1; ++x) {
                        ASSERT_TRUE(told[static_cast<std::size_t>(y * cols + x)]) << name << " seed " << seed;
                        ASSERT_EQ(stepped->_display_image_buffer.get(y, x, r->channel),
                                  whole->_display_image_buffer.get(y, x, r->channel))
                            << name << " seed " << seed;
                    }
                EXPECT_EQ(stepped->adjustments[static_cast<std::size_t>(r->channel)], r);
            }
            EXPECT_EQ(read(*stepped), read(*whole)) << name << " after " << steps << " steps, seed " << seed;
        }
    // A piece let go while the background still has its tiles.
    auto dropped = make_piece(image);
    dropped->apply_adjustment(ChannelAdjustmentList{record(0, 40, 20)}, {0, 1, 0, 1}, {});
    dropped.reset();
}
