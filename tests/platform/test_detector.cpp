#include <gtest/gtest.h>

#include <ATen/ATen.h>

// Before any Qt header: LibTorch's values have a member named like a Qt keyword.
#include "platform/detector_steps.h"

#include <QTemporaryDir>
#include <fstream>

#include "platform/detector.h"
#include "utils/errors.h"

namespace {

using tarnel::detector::Model;
using tarnel::detector::Proposal;

std::string model_path(const char* name) { return std::string(std::getenv("TARNEL_TEST_DATA")) + "/detector/" + name; }

// rows × cols × 3 uint8, zero but blocks of (r, g) levels at 32-pixel cells.
tarnel::ImageArray image_with(std::int64_t rows, std::int64_t cols,
                              const std::vector<std::tuple<std::int64_t, std::int64_t, std::uint8_t, std::uint8_t>>& cells) {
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
    const auto image = image_with(64, 96, {{0, 0, 255, 0}, {1, 2, 0, 255}});
    const auto found = model->detect(image, {0, 64, 0, 96}, {false, false, false}, 255.0);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].box, (std::array<double, 4>{4, 4, 28, 28}));
    EXPECT_EQ(found[0].label, 2);  // red above green
    EXPECT_NEAR(found[0].score, 1.0 / 3.0, 1e-6);
    EXPECT_EQ(found[1].box, (std::array<double, 4>{68, 36, 92, 60}));
    EXPECT_EQ(found[1].label, 1);
}

TEST(Detector, LeftOutChannelsAreZero) {
    const auto model = Model::load(model_path("grid.tarnelmdl"));
    const auto image = image_with(32, 32, {{0, 0, 255, 0}});
    EXPECT_EQ(model->detect(image, {0, 32, 0, 32}, {false, false, false}, 255.0).size(), 1u);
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
        for (std::int64_t r = 0; r < 6; ++r)
            for (std::int64_t col = 0; col < 7; ++col)
                for (std::int64_t ch = 0; ch < c.channels; ++ch) image.set(r, col, ch, 1 + r + 2 * col + 3 * ch);
        for (int round = 0; round < 2; ++round) {  // the second reuses freed memory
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
    const auto image = image_with(96, 80, {{2, 1, 255, 0}});
    struct Case {
        SquareTile square;
        std::vector<std::array<double, 4>> boxes;
    };
    const Case cases[] = {
        {{0, 0, 64, 64}, {}},
        {{32, 64, 32, 32}, {{36, 68, 60, 92}}},   // the tile's own origin added
        {{0, 64, 64, 64}, {{36, 68, 60, 92}}},    // cut at the image's last row
        {{16, 48, 64, 64}, {}},                   // the cell straddles two grid cells of the tile
    };
    for (const Case& c : cases) {
        const auto found = tarnel::detector::run_tiles(*model, image, {c.square}, {false, false, false});
        std::vector<std::array<double, 4>> boxes;
        for (const Proposal& p : found) boxes.push_back(p.box);
        EXPECT_EQ(boxes, c.boxes) << c.square.x << "," << c.square.y;
    }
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

TEST(Detector, BrokenOutputAndFilesAreRefused) {
    const auto broken = Model::load(model_path("broken.tarnelmdl"));
    const auto image = image_with(32, 32, {});
    try {
        broken->detect(image, {0, 32, 0, 32}, {false, false, false}, 255.0);
        FAIL();
    } catch (const tarnel::RuntimeError& e) {
        EXPECT_EQ(std::string(e.what()), "model output: boxes must be finite");
    }
    QTemporaryDir dir;
    const std::string junk = dir.filePath("junk.tarnelmdl").toStdString();
    std::ofstream(junk) << "not a model";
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
    for (const auto& [value, scale] : std::vector<std::pair<double, double>>{{255, 255}, {256, 255}, {257, 65536}}) {
        tarnel::ImageArray image(2, 2, 3, tarnel::DType::uint16);
        image.set(1, 1, 2, value);
        EXPECT_EQ(tarnel::detector::input_scale(image), scale) << value;
    }
}

}  // namespace
