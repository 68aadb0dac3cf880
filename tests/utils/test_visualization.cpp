/*
 * Checks the progress picture: write_progress turns four volumes into one grid of tiles, which the
 * tests read back. FakeWriter keeps the grid in memory, volume and hot_volume build inputs whose
 * samples can be recognised, tile cuts one cell out of the grid, and positions tells which hot
 * samples that cell shows. The last two tests call make_grid and PngLogWriter directly.
 */
#include <ATen/ATen.h>
#include <c10/util/Exception.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "platform/config_defaults.h"
#include "utils/errors.h"
#include "utils/visualization.h"

namespace {

// Keeps what it was given.
class FakeWriter : public visualization::LogWriter {
public:
    void add_image(const std::string& tag, const at::Tensor& image, std::int64_t step,
                   const std::string& dataformats) override {
        tags.push_back(tag);
        // Copying a tensor copies the handle, so the kept grid shares its samples with the one
        // passed in.
        grids.push_back(image);
        steps.push_back(step);
        formats.push_back(dataformats);
    }
    std::vector<std::string> tags, formats;
    std::vector<at::Tensor> grids;
    std::vector<std::int64_t> steps;
};

// A volume [1, channels, 4, 5, 8] whose channel c holds the value c + offset
// everywhere but one hot sample at (x 1, y 2) of plane 7.
at::Tensor volume(std::int64_t channels, double offset) {
    // The clone gives each sample its own memory; expand alone repeats one element per channel,
    // and the in-place add below would then change the whole channel.
    at::Tensor v = at::arange(channels, at::kFloat).add(offset).view({1, channels, 1, 1, 1}).expand({1, channels, 4, 5, 8}).clone();
    v.select(4, 7).select(3, 2).select(2, 1).add_(100);
    return v;
}

// The tile of grid cell k (2 per row, padding 2) of a 4 × 5 tile grid.
at::Tensor tile(const at::Tensor& grid, std::int64_t k) {
    // A cell takes its tile plus 2 of padding, 4 + 2 = 6 by 5 + 2 = 7, after a border of 2. Cell 3
    // is row 1, column 1, so it starts at 8 and 9.
    return grid.narrow(1, (k / 2) * 6 + 2, 4).narrow(2, (k % 2) * 7 + 2, 5);
}

TEST(Visualization, TilesByTarget) {
    struct Case {
        std::optional<std::string> target;
        std::int64_t channels;
        std::int64_t tiles;
    };
    // Two tiles come first, then a pair per channel or channel group: no target with 4 channels
    // gives 2 + 2 * 4 = 10. "LSD" gives the same 10, so the target's case matters; "lsd" reaches
    // 10 from 13 channels through groups.
    for (const Case& c : {Case{std::nullopt, 4, 10}, Case{"affinities", 13, 4}, Case{"mtlsd", 13, 12},
                          Case{"lsd", 13, 10}, Case{"LSD", 4, 10}, Case{"", 4, 10}}) {
        auto cfg = tarnel::config::get_cfg_defaults();
        if (c.target) cfg.set("TRAIN.TARGET", *c.target);
        FakeWriter writer;
        visualization::write_progress(writer, "progress", 3, volume(1, 0), volume(1, 0), volume(c.channels, 0),
                                      volume(c.channels, 0), c.target ? &cfg : nullptr);
        ASSERT_EQ(writer.grids.size(), 1u);
        const at::Tensor& grid = writer.grids[0];
        const std::int64_t rows = (c.tiles + 1) / 2;
        EXPECT_EQ(grid.sizes().vec(), (std::vector<std::int64_t>{3, rows * 6 + 2, 2 * 7 + 2}))
            << (c.target ? *c.target : "none");
        EXPECT_EQ(writer.tags[0], "progress");
        EXPECT_EQ(writer.steps[0], 3);
        EXPECT_EQ(writer.formats[0], "CWH");
    }
}

// A volume [1, channels, 4, 5, 8], zero but one hot sample per channel in
// plane 7, at position p = (channel + base) mod 20 (x = p mod 4, y = p div 4).
at::Tensor hot_volume(std::int64_t channels, std::int64_t base) {
    at::Tensor v = at::zeros({1, channels, 4, 5, 8});
    for (std::int64_t ch = 0; ch < channels; ++ch) {
        const std::int64_t p = (ch + base) % 20;
        // For example, channel 0 with base 13 is hot at x = 13 mod 4 = 1, y = 13 div 4 = 3.
        v[0][ch][p % 4][p / 4][7] = 1.0;
    }
    return v;
}

// Which hot position each of a tile's three channels shows.
std::vector<std::int64_t> positions(const at::Tensor& t) {
    std::vector<std::int64_t> out;
    for (std::int64_t j = 0; j < 3; ++j) {
        // The tile is indexed [x][y] with 5 samples per x, so i = x * 5 + y. Index 8 is x 1, y 3,
        // which turns back into position 3 * 4 + 1 = 13. Rescaling a tile leaves its largest
        // sample in place, so argmax still finds it.
        const std::int64_t i = t[j].flatten().argmax().item<std::int64_t>();
        out.push_back((i % 5) * 4 + i / 5);
    }
    return out;
}

TEST(Visualization, TileOrderAndSelection) {
    using P = std::vector<std::int64_t>;
    struct Case {
        std::optional<std::string> target;
        std::int64_t channels;
        std::vector<P> tiles;
    };
    // The images have three channels, hot at 0, 1 and 2; three zeros mean that channel 0 alone is
    // shown, repeated as grey.
    const P input{0, 0, 0}, mask{5, 5, 5};
    // Tiles alternate between the third volume (base 0) and the fourth (base 13). In the fourth,
    // channels 6, 7, 8 are hot at 19, 20, 21, which wrap to 19, 0, 1. A group of one channel, such
    // as 9, fills all three colours.
    const Case cases[] = {
        {"affinities", 13, {input, mask, {10, 11, 12}, {3, 4, 5}}},
        {"mtlsd", 13, {input, mask, {0, 1, 2}, {13, 14, 15}, {3, 4, 5}, {16, 17, 18}, {6, 7, 8}, {19, 0, 1},
                       {9, 9, 9}, {2, 2, 2}, {10, 11, 12}, {3, 4, 5}}},
        {std::nullopt, 3, {input, mask, {0, 0, 0}, {13, 13, 13}, {1, 1, 1}, {14, 14, 14}, {2, 2, 2}, {15, 15, 15}}},
    };
    for (const Case& c : cases) {
        auto cfg = tarnel::config::get_cfg_defaults();
        if (c.target) cfg.set("TRAIN.TARGET", *c.target);
        FakeWriter writer;
        visualization::write_progress(writer, "t", 0, hot_volume(3, 0), hot_volume(1, 5), hot_volume(c.channels, 0),
                                      hot_volume(c.channels, 13), c.target ? &cfg : nullptr);
        for (std::size_t k = 0; k < c.tiles.size(); ++k)
            EXPECT_EQ(positions(tile(writer.grids[0], static_cast<std::int64_t>(k))), c.tiles[k])
                << (c.target ? *c.target : "none") << " tile " << k;
    }
}

TEST(Visualization, MaskIsAboveOneHalf) {
    at::Tensor masks = at::full({1, 1, 4, 5, 8}, 0.5);
    // One sample above the bound lights one pixel in three colours, hence the sum of 3; those at
    // exactly 0.5 stay 0.
    masks[0][0][0][0][7] = 0.75;
    FakeWriter writer;
    visualization::write_progress(writer, "t", 0, volume(1, 0), masks, volume(2, 0), volume(2, 0));
    const at::Tensor mask_tile = tile(writer.grids[0], 1);
    EXPECT_FLOAT_EQ(mask_tile[0][0][0].item<float>(), 1.0f);
    EXPECT_FLOAT_EQ(mask_tile.sum().item<float>(), 3.0f);
}

TEST(Visualization, OnlyElementZeroAndPlaneSevenCount) {
    auto run = [](const at::Tensor& images) {
        FakeWriter writer;
        visualization::write_progress(writer, "t", 0, images, volume(1, 0), volume(2, 0), volume(2, 0));
        return writer.grids[0];
    };
    at::Tensor base = at::cat({volume(1, 0), volume(1, 0)}, 0);
    at::Tensor changed = base.clone();
    changed[1].fill_(9);               // another batch element
    changed[0].select(3, 3).fill_(9);  // another plane
    EXPECT_TRUE(at::equal(run(base), run(changed)));
}

TEST(Visualization, ExtentsTooSmallFailBeforeWriting) {
    FakeWriter writer;
    auto cfg = tarnel::config::get_cfg_defaults();
    // This target needs more than the 4 channels given below.
    cfg.set("TRAIN.TARGET", std::string("lsd"));
    EXPECT_THROW(visualization::write_progress(writer, "t", 0, volume(1, 0), volume(1, 0), volume(4, 0), volume(4, 0), &cfg),
                 c10::Error);
    // Seven planes end at index 6, so there is no plane 7 to show.
    const at::Tensor thin = at::zeros({1, 1, 4, 5, 7});
    EXPECT_THROW(visualization::write_progress(writer, "t", 0, thin, thin, thin, thin), c10::Error);
    cfg.set("TRAIN.TARGET", std::string("affinities"));
    EXPECT_THROW(visualization::write_progress(writer, "t", 0, volume(1, 0), volume(1, 0), at::zeros({1, 3, 4, 8}),
                                               at::zeros({1, 3, 4, 8}), &cfg),
                 tarnel::ValueError);
    // The writer is shared by all three calls, so an empty list shows that none of them wrote
    // before it threw.
    EXPECT_TRUE(writer.grids.empty());
}

TEST(Visualization, GridRescalesEachTile) {
    const at::Tensor grid = visualization::make_grid({at::full({3, 2, 2}, 7.0), at::arange(12, at::kFloat).view({3, 2, 2})});
    // Two 2 by 2 tiles in one row: 2 + 2 + 2 = 6 by 2 + 2 + 2 + 2 + 2 = 10.
    EXPECT_EQ(grid.sizes().vec(), (std::vector<std::int64_t>{3, 6, 10}));
    EXPECT_TRUE(at::equal(grid.narrow(1, 2, 2).narrow(2, 2, 2), at::zeros({3, 2, 2})));  // constant tile: zeros
    // The second tile starts at row 2, column 6. Its largest value, 11, lies at [2][1][1] and
    // becomes 1; its smallest, 0, stays 0.
    EXPECT_FLOAT_EQ(grid[2][3][7].item<float>(), 1.0f);
    EXPECT_FLOAT_EQ(grid[0][2][6].item<float>(), 0.0f);
    EXPECT_FLOAT_EQ(grid[0][0][0].item<float>(), 0.0f);  // padding
}

TEST(Visualization, PngWriterStoresStepsUnderTheTag) {
    QTemporaryDir dir;
    visualization::PngLogWriter writer(dir.path().toStdString());
    at::Tensor image = at::zeros({3, 4, 2});  // channel, width 4, height 2
    image[0][3][1] = 1.0;                     // red at x 3, y 1
    writer.add_image("train/progress", image, 4, "CWH");
    const QImage written(dir.filePath("train/progress/4.png"));
    ASSERT_FALSE(written.isNull());
    EXPECT_EQ(written.size(), QSize(4, 2));
    EXPECT_EQ(written.pixel(3, 1), qRgb(255, 0, 0));
    EXPECT_EQ(written.pixel(0, 0), qRgb(0, 0, 0));
    // The tag forms a path below the writer's folder, so one that climbs out of it or is absolute
    // is refused.
    for (const char* tag : {"../escape", "/abs", ""})
        EXPECT_THROW(writer.add_image(tag, image, 0, "CWH"), tarnel::ValueError) << tag;
}

}  // namespace
