/*
 * Takes the detection steps one by one and together: a tile becomes an input tensor, the model
 * runs on it, its output is checked, and the boxes move from tile to image pixels. Most model runs
 * use images that are black but for bright 32-pixel cells; the grid model answers such a cell with
 * one box set 4 pixels inside it, so the expected numbers can be worked out by hand. The steps
 * that need no model are given arrays, tensors or texts directly. Failures are compared by their
 * full message wherever the user would read it.
 */
#include <gtest/gtest.h>

#include <ATen/ATen.h>

// Before any Qt header: LibTorch's values have a member named like a Qt keyword.
#include "platform/detector_steps.h"

#include <QTemporaryDir>
#include <fstream>
#include <limits>
#include <optional>

#include "platform/detector.h"
#include "utils/errors.h"

namespace {

using tarnel::detector::Model;
using tarnel::detector::Proposal;

// TARNEL_TEST_DATA has to be set in the environment, since a std::string cannot be made from the
// null pointer that getenv returns otherwise.
std::string model_path(const char* name) { return std::string(std::getenv("TARNEL_TEST_DATA")) + "/detector/" + name; }

// rows × cols × 3 uint8, zero but blocks of (r, g) levels at 32-pixel cells.
tarnel::ImageArray image_with(std::int64_t rows, std::int64_t cols,
                              const std::vector<std::tuple<std::int64_t, std::int64_t, std::uint8_t, std::uint8_t>>& cells) {
    // The third channel is not written. Cells are not clipped, so each has to lie wholly inside
    // the image.
    tarnel::ImageArray image(rows, cols, 3, tarnel::DType::uint8);
    for (const auto& [cell_row, cell_col, red, green] : cells)
        for (std::int64_t r = cell_row * 32; r < cell_row * 32 + 32; ++r)
            for (std::int64_t c = cell_col * 32; c < cell_col * 32 + 32; ++c) {
                image.set(r, c, 0, red);
                image.set(r, c, 1, green);
            }
    return image;
}

TEST(Detector, RunsTheModelOnATile) {
    const auto model = Model::load(model_path("grid.tarnelmdl"));
    // The image is 2 × 3 cells. The second lit cell covers rows 32 to 64 and columns 64 to 96, and
    // boxes are x before y, hence {68, 36, 92, 60} below.
    const auto image = image_with(64, 96, {{0, 0, 255, 0}, {1, 2, 0, 255}});
    // The tile is given as first and end row, then first and end column, the other way round from
    // the boxes' x and y.
    const auto found = model->detect(image, {0, 64, 0, 96}, {false, false, false}, 255.0);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].box, (std::array<double, 4>{4, 4, 28, 28}));
    EXPECT_EQ(found[0].label, 2);  // red above green
    // The same as the mean over three channels when one is at full level and two are zero.
    EXPECT_NEAR(found[0].score, 1.0 / 3.0, 1e-6);
    EXPECT_EQ(found[1].box, (std::array<double, 4>{68, 36, 92, 60}));
    EXPECT_EQ(found[1].label, 1);
}

TEST(Detector, LeftOutChannelsAreZero) {
    const auto model = Model::load(model_path("grid.tarnelmdl"));
    const auto image = image_with(32, 32, {{0, 0, 255, 0}});
    EXPECT_EQ(model->detect(image, {0, 32, 0, 32}, {false, false, false}, 255.0).size(), 1u);
    // Red is the only lit channel, so leaving it out makes the tile black and nothing is found.
    EXPECT_TRUE(model->detect(image, {0, 32, 0, 32}, {true, false, false}, 255.0).empty());
    // A 16-bit image divided by 65536 is dim; by 255 it is bright.
    EXPECT_TRUE(model->detect(image, {0, 32, 0, 32}, {false, false, false}, 65536.0).empty());
}

// The input is written plane by plane over uninitialised memory: every plane
// must come out whole, missing and left-out ones zero, whatever memory held.
TEST(Detector, TileInputHoldsEveryPlane) {
    struct Case {
        std::int64_t channels;
        tarnel::detector::ChannelMask leave_out;
        // A plane is kept if the image has that channel and the mask does not leave it out. Two
        // channels therefore give a zero third plane, and a fourth channel is ignored.
        std::array<bool, 3> kept;
    };
    const Case cases[] = {
        {3, {false, false, false}, {true, true, true}}, {3, {false, true, false}, {true, false, true}},
        {3, {true, true, true}, {false, false, false}}, {2, {false, false, false}, {true, true, false}},
        {1, {false, true, true}, {true, false, false}}, {4, {false, false, true}, {true, true, false}},
    };
    for (const Case& c : cases) {
        // Samples 1 + row + 2 × col + 3 × channel within the tile's image.
        tarnel::ImageArray image(6, 7, c.channels, tarnel::DType::uint8);
        // One step in row, column or channel changes the sample by 1, 2 or 3, so a shifted tile or
        // a swapped plane shows. The largest value is 1 + 5 + 12 + 9 = 27, well within uint8.
        for (std::int64_t r = 0; r < 6; ++r)
            for (std::int64_t col = 0; col < 7; ++col)
                for (std::int64_t ch = 0; ch < c.channels; ++ch) image.set(r, col, ch, 1 + r + 2 * col + 3 * ch);
        for (int round = 0; round < 2; ++round) {  // the second reuses freed memory
            // Rows 1 to 5 and columns 2 to 7 give 4 × 5 pixels. The first input value is the
            // sample at row 1, column 2: (1 + 1 + 4) / 2 = 3.
            const at::Tensor input = tarnel::detector::tile_input(image, {1, 5, 2, 7}, c.leave_out, 2.0);
            ASSERT_EQ(input.sizes(), (std::vector<std::int64_t>{1, 3, 4, 5}));
            const auto a = input.accessor<float, 4>();
            for (std::int64_t ch = 0; ch < 3; ++ch)
                for (std::int64_t r = 0; r < 4; ++r)
                    for (std::int64_t col = 0; col < 5; ++col) {
                        const float expected =
                            c.kept[static_cast<std::size_t>(ch)] ? (1 + (r + 1) + 2 * (col + 2) + 3 * ch) / 2.0f : 0.0f;
                        ASSERT_EQ(a[0][ch][r][col], expected) << c.channels << " channels, plane " << ch;
                    }
            // Fill freed memory that the next input may get with something else than zero.
            at::full({1, 3, 4, 5}, 7.0f, at::kFloat);
        }
    }
}

TEST(Detector, TilesMoveBoxesAndClipThem) {
    const auto model = Model::load(model_path("grid.tarnelmdl"));
    // The lit cell covers rows 64 to 96 and columns 32 to 64, so in image pixels its box is {36,
    // 68, 60, 92} whichever tile finds it.
    const auto image = image_with(96, 80, {{2, 1, 255, 0}});
    struct Case {
        SquareTile square;
        std::vector<std::array<double, 4>> boxes;
    };
    // Squares are x, y, width and height. The first ends at row 64, just above the lit cell. The
    // second holds only that cell, so the tile's box {4, 4, 28, 28} moves by (32, 64). The third
    // would reach row 128 and is cut to 96.
    const Case cases[] = {
        {{0, 0, 64, 64}, {}},
        {{32, 64, 32, 32}, {{36, 68, 60, 92}}},   // the tile's own origin added
        {{0, 64, 64, 64}, {{36, 68, 60, 92}}},    // cut at the image's last row
        {{16, 48, 64, 64}, {}},                   // the cell straddles two grid cells of the tile
    };
    for (const Case& c : cases) {
        const auto run = tarnel::detector::run_tiles(*model, image, {c.square}, {false, false, false});
        std::vector<std::array<double, 4>> boxes;
        for (const Proposal& p : run.found) boxes.push_back(p.box);
        EXPECT_EQ(boxes, c.boxes) << c.square.x << "," << c.square.y;
    }
    // The callback asks for the stop after the second tile. The flag is looked at between tiles,
    // so the third is not run or reported and the steps end at 2 of 3.
    std::vector<std::pair<int, int>> steps;
    std::atomic<bool> stop{false};
    tarnel::detector::run_tiles(*model, image, {{0, 0, 32, 32}, {32, 0, 32, 32}, {0, 32, 32, 32}}, {false, false, false},
                                [&](int done, int total) {
                                    steps.emplace_back(done, total);
                                    if (done == 2) stop = true;
                                },
                                &stop);
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}}));
}

// Boxes as the model gives them, in tile pixels, placed in a 20 × 30 image
// (rows × columns) from a tile at column 10, row 5.
TEST(Detector, ProposalsAreOrderedClippedOrDropped) {
    using Box = std::array<double, 4>;
    // Corners are first put in order, then moved by (10, 5), then clipped to the image, not to the
    // tile: {-15, -8, 2, 2} becomes {-5, -3, 12, 7} and then {0, 0, 12, 7}, which reaches left of
    // the tile's column 10. A box left without width or height is dropped.
    const struct {
        const char* name;
        Box given;
        std::optional<Box> placed;
    } cases[] = {
        {"inside", {1, 2, 3, 4}, Box{11, 7, 13, 9}},
        {"inverted", {3, 4, 1, 2}, Box{11, 7, 13, 9}},
        {"inverted in x alone", {3, 2, 1, 4}, Box{11, 7, 13, 9}},
        {"over the right and bottom edges", {15, 10, 40, 30}, Box{25, 15, 30, 20}},
        {"over the left and top edges", {-15, -8, 2, 2}, Box{0, 0, 12, 7}},
        {"covering the image", {-100, -100, 100, 100}, Box{0, 0, 30, 20}},
        {"wholly right of the image", {25, 0, 30, 5}, std::nullopt},
        {"wholly above the image", {0, -20, 5, -6}, std::nullopt},
        {"touching the right edge from outside", {20, 0, 25, 5}, std::nullopt},
        {"no width", {4, 1, 4, 6}, std::nullopt},
        {"no height", {1, 6, 4, 6}, std::nullopt},
        {"a point on the far corner", {20, 15, 20, 15}, std::nullopt},
    };
    const tarnel::ImageArray image(20, 30, 3, tarnel::DType::uint8);
    // First and end row, then first and end column: the tile touches the image's right and bottom
    // edges but not the left and top ones.
    const tarnel::PixelRect tile{5, 20, 10, 30};
    std::vector<Proposal> all;
    std::vector<Proposal> kept;
    for (const auto& c : cases) {
        std::vector<Proposal> one = {{c.given, 0.5, 1}};
        const std::size_t dropped = tarnel::detector::place_in_image(one, tile, image);
        EXPECT_EQ(dropped, c.placed ? 0u : 1u) << c.name;
        EXPECT_EQ(one.size(), c.placed ? 1u : 0u) << c.name;
        if (c.placed && !one.empty()) {
            EXPECT_EQ(one[0].box, *c.placed) << c.name;
        }
        // The label is the case's index, so that in the joint call below a kept box paired with
        // another one's label would be noticed. Half of the twelve cases are dropped there.
        all.push_back({c.given, 0.5, static_cast<std::int64_t>(all.size())});
        if (c.placed) kept.push_back({*c.placed, 0.5, static_cast<std::int64_t>(all.size() - 1)});
    }
    // Together: the kept ones in their order, each with its own score and label.
    EXPECT_EQ(tarnel::detector::place_in_image(all, tile, image), 6u);
    EXPECT_EQ(all, kept);
}

// Output tuples of one box: each breaks the contract in one way, or keeps it.
TEST(Detector, OutputIsCheckedWhole) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Builds the three tensors a model returns for one box: boxes of shape 1 × 4, one score and
    // one label. The box needs exactly four numbers for the reshape.
    const auto output = [](std::vector<double> box, double score, std::int64_t label) {
        return c10::ivalue::Tuple::create({at::tensor(box, at::kDouble).reshape({1, 4}),
                                           at::tensor(std::vector<double>{score}, at::kFloat),
                                           at::tensor(std::vector<std::int64_t>{label}, at::kLong)});
    };
    // The ends 0 and 1 of the score range are allowed. NaN and infinity are reported as not finite
    // rather than out of range, so that check has to come before the range check.
    const struct {
        const char* name;
        c10::IValue value;
        std::string error;  // empty: read
    } cases[] = {
        {"a valid box", output({1, 2, 3, 4}, 0.5, 1), ""},
        {"scores at the ends of the range", c10::ivalue::Tuple::create({at::ones({2, 4}), at::tensor({0.0f, 1.0f}),
                                                                        at::tensor(std::vector<std::int64_t>{1, 2})}),
         ""},
        {"a negative score", output({1, 2, 3, 4}, -7.5, 1), "model output: scores must be from 0 to 1"},
        {"a score above 1", output({1, 2, 3, 4}, 1.5, 2), "model output: scores must be from 0 to 1"},
        {"a score of NaN", output({1, 2, 3, 4}, nan, 1), "model output: scores must be finite"},
        {"an infinite score", output({1, 2, 3, 4}, inf, 1), "model output: scores must be finite"},
        {"an infinite coordinate", output({1, 2, inf, 4}, 0.5, 1), "model output: boxes must be finite"},
        {"label 3", output({1, 2, 3, 4}, 0.5, 3), "model output: labels must be 1 or 2"},
        {"not a tuple", c10::IValue(at::ones({1, 4})), "model output: not a tuple of three tensors"},
    };
    for (const auto& c : cases) {
        try {
            const auto read = tarnel::detector::read_output(c.value);
            // Reached only if nothing was thrown, so a case that expects an error fails here,
            // while one that expects none fails in the handler if it throws.
            EXPECT_EQ(c.error, "") << c.name;
            EXPECT_FALSE(read.empty()) << c.name;
        } catch (const tarnel::RuntimeError& e) {
            EXPECT_EQ(std::string(e.what()), c.error) << c.name;
        }
    }
}

// An error raised inside the model's program: the user gets its own message,
// every line of it, the diagnostic output the whole text.
TEST(Detector, ErrorsOfTheProgramGiveTheirOwnMessage) {
    const auto model = Model::load(model_path("raising.tarnelmdl"));
    std::string message;
    // The full text goes to stdout while the exception carries the short one, so both have to be
    // caught from the same call.
    testing::internal::CaptureStdout();
    try {
        model->detect(image_with(32, 32, {}), {0, 32, 0, 32}, {false, false, false}, 255.0);
    } catch (const tarnel::RuntimeError& e) {
        message = e.what();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // If detect threw nothing, the message would still be empty and fail here.
    EXPECT_EQ(message, "tiles of at least 1000 pixels are needed\nthis tile has fewer");
    EXPECT_NE(out.find("the model " + model_path("raising.tarnelmdl") + " failed:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Traceback of TorchScript"), std::string::npos) << out;
    EXPECT_NE(out.find("this tile has fewer"), std::string::npos) << out;
}

TEST(Detector, FailureTextsOfTheProgram) {
    // After a traceback the message starts behind the last source excerpt, and the error's type is
    // cut off up to the first colon only: "builtins.ValueError: too small: a: b" keeps "too small:
    // a: b". Without a traceback no type is cut, and just the outer line breaks go. Blank lines
    // count towards the limit of six, and "…" marks what was left out.
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"raised in the program, with the script's lines",
         "The following operation failed in the TorchScript interpreter.\n"
         "Traceback of TorchScript, serialized code (most recent call last):\n"
         "  File \"code/__torch__.py\", line 11, in forward\n"
         "      ops.prim.RaiseException(_0, \"builtins.ValueError\")\n"
         "      ~~~~~~~~~~~~~~~~~~~~~~~ <--- HERE\n"
         "    else:\n"
         "\n"
         "Traceback of TorchScript, original code (most recent call last):\n"
         "  File \"make.py\", line 75, in forward\n"
         "            raise ValueError(\"too small: a: b\\nsecond\")\n"
         "            ~~~~~~~~~~~~~~~~~~~~~~~~~~~ <--- HERE\n"
         "        return boxes\n"
         "builtins.ValueError: too small: a: b\n"
         "second\n",
         "too small: a: b\nsecond"},
        {"an operation that failed",
         "The following operation failed in the TorchScript interpreter.\n"
         "Traceback of TorchScript (most recent call last):\n"
         "  File \"code/__torch__.py\", line 8, in forward\n"
         "    x = torch.view(image, [2, 5])\n"
         "        ~~~~~~~~~~ <--- HERE\n"
         "RuntimeError: shape '[2, 5]' is invalid for input of size 3\n",
         "shape '[2, 5]' is invalid for input of size 3"},
        {"no traceback", "\nforward() expected at most 2 argument(s)\nDeclaration: forward()\n\n",
         "forward() expected at most 2 argument(s)\nDeclaration: forward()"},
        {"a long message, its first six lines",
         "Traceback of TorchScript (most recent call last):\n"
         "    raise ValueError(m)\n"
         "    ~~~~~~~~~~~~~~~~ <--- HERE\n"
         "builtins.ValueError: 1\n2\n  3 indented\n\n5\n6\n7\n8\n",
         "1\n2\n  3 indented\n\n5\n6\n…"},
        {"a traceback and no message", "Traceback (most recent call last):\n  x ~~~ <--- HERE\n    y\n\n",
         "the model's program stopped without a message"},
        {"no traceback, a colon kept", "Expected a value of type 'Tensor': got int", "Expected a value of type 'Tensor': got int"},
        {"nothing", "", "the model's program stopped without a message"},
    };
    for (const auto& c : cases) EXPECT_EQ(tarnel::detector::model_failure(c.text), c.shown) << c.name;
}

TEST(Detector, BrokenOutputAndFilesAreRefused) {
    const auto broken = Model::load(model_path("broken.tarnelmdl"));
    const auto image = image_with(32, 32, {});
    try {
        // The model loads and runs; it is the check of its output that throws, with the same text
        // as for a hand-made tuple.
        broken->detect(image, {0, 32, 0, 32}, {false, false, false}, 255.0);
        FAIL();
    } catch (const tarnel::RuntimeError& e) {
        EXPECT_EQ(std::string(e.what()), "model output: boxes must be finite");
    }
    QTemporaryDir dir;
    const std::string junk = dir.filePath("junk.tarnelmdl").toStdString();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // file is loaded.
    std::ofstream(junk) << "not a model";
    // A file that is no model and a file that does not exist are refused alike, with a ValueError
    // whose text names the path.
    for (const std::string& path : {junk, dir.filePath("missing.tarnelmdl").toStdString()}) {
        try {
            Model::load(path);
            FAIL() << path;
        } catch (const tarnel::ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
        }
    }
}

TEST(Detector, InputScaleFollowsTheLargestSample) {
    // The switch lies between 256 and 257: a largest sample of 256 still counts as 8-bit levels.
    for (const auto& [value, scale] : std::vector<std::pair<double, double>>{{255, 255}, {256, 255}, {257, 65536}}) {
        tarnel::ImageArray image(2, 2, 3, tarnel::DType::uint16);
        // The one bright sample sits in the last pixel's last channel, so a search that stopped
        // early or skipped a channel would see only zeros.
        image.set(1, 1, 2, value);
        EXPECT_EQ(tarnel::detector::input_scale(image), scale) << value;
    }
}

}  // namespace
