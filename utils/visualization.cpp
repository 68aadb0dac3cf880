/*
 * Builds one picture of training progress from batches of volumes. write_progress cuts
 * three-channel tiles out of batch element 0 and brings them to the host, make_grid copies them
 * onto one padded canvas, and the given LogWriter stores the result under a tag and the epoch.
 * Tiles and canvas keep the axis order channel, x, y throughout; PngLogWriter draws axis 1 across
 * the picture and axis 2 down.
 */
#include "utils/visualization.h"

#include <ATen/ATen.h>

#include <QDir>
#include <QImage>
#include <algorithm>
#include <filesystem>

#include "platform/config_defaults.h"
#include "utils/errors.h"
#include "utils/text_form.h"

namespace visualization {

namespace {
// Counted from zero, so the last axis of a volume needs at least 8 planes; select throws on a
// shorter one.
constexpr std::int64_t plane = 7;  // the Z plane every tile shows

// Channels [first, first + count) of batch element 0 at the plane, on the host.
at::Tensor planes(const at::Tensor& volume, std::int64_t first, std::int64_t count) {
    return volume.select(0, 0).narrow(0, first, count).select(-1, plane).to(at::kFloat).cpu();
}

// One channel repeated into a grey tile.
at::Tensor grey(const at::Tensor& volume, std::int64_t channel) {
    return volume.select(0, 0).select(0, channel).select(-1, plane).unsqueeze(0).expand({3, -1, -1}).to(at::kFloat).cpu();
}

std::int64_t channels_of_five_axes(const at::Tensor& target) {
    if (target.dim() != 5)
        throw tarnel::ValueError("the target must have five axes, not " + tarnel::text::of(static_cast<std::int64_t>(target.dim())));
    return target.size(1);
}
}  // namespace

void PngLogWriter::add_image(const std::string& tag, const at::Tensor& image, std::int64_t step,
                             const std::string& dataformats) {
    if (dataformats != "CWH") throw tarnel::ValueError("only the data format \"CWH\" is written, not \"" + dataformats + "\"");
    const std::filesystem::path relative(tag);
    // Joining an absolute path to _logdir would replace _logdir, and a ".." part could climb out
    // of it. Whole parts are compared, so "a..b" passes and "a/../b" does not.
    if (tag.empty() || relative.is_absolute() ||
        std::any_of(relative.begin(), relative.end(), [](const auto& part) { return part == ".."; }))
        throw tarnel::ValueError("a tag must name a place inside the log directory, not \"" + tag + "\"");
    if (image.dim() != 3 || (image.size(0) != 1 && image.size(0) != 3))
        throw tarnel::ValueError("an image summary needs 1 or 3 channels");
    // Clamping comes before the byte conversion, which drops fractions: 0.5 becomes 127.5, then
    // 127. contiguous() gives the packed layout that the index arithmetic below relies on.
    const at::Tensor pixels = image.to(at::kFloat).clamp(0, 1).mul(255).to(at::kByte).contiguous();
    const std::int64_t width = pixels.size(1), height = pixels.size(2), channels = pixels.size(0);
    QImage picture(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    const auto* p = pixels.data_ptr<std::uint8_t>();
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            // The y index runs fastest. With width 4 and height 3, channel 1 at x 2, y 1 is byte
            // (1 * 4 + 2) * 3 + 1 = 19.
            auto at = [&](std::int64_t c) { return p[(c * width + x) * height + y]; };
            const int r = at(0), g = at(channels == 3 ? 1 : 0), b = at(channels == 3 ? 2 : 0);
            picture.setPixel(static_cast<int>(x), static_cast<int>(y), qRgb(r, g, b));
        }
    const std::filesystem::path folder = std::filesystem::path(_logdir) / relative;
    std::filesystem::create_directories(folder);
    const std::string file = (folder / (std::to_string(step) + ".png")).string();
    if (!picture.save(QString::fromStdString(file), "PNG")) throw tarnel::RuntimeError("cannot write " + file);
}

at::Tensor make_grid(const std::vector<at::Tensor>& tiles, std::int64_t nrow, std::int64_t padding, double pad_value,
                     bool scale_each) {
    if (tiles.empty()) throw tarnel::ValueError("an image grid needs at least one tile");
    const at::Tensor& first = tiles.front();
    const std::int64_t c = first.size(0), h = first.size(1), w = first.size(2);
    const std::int64_t n = static_cast<std::int64_t>(tiles.size());
    const std::int64_t columns = std::min(nrow, n);
    // Rounds up to make room for a part-filled last row: 5 tiles in 2 columns give (5 + 1) / 2 = 3
    // rows. nrow must be at least 1, because columns is the divisor.
    const std::int64_t rows = (n + columns - 1) / columns;
    const std::int64_t cell_h = h + padding, cell_w = w + padding;
    at::Tensor grid = at::full({c, rows * cell_h + padding, columns * cell_w + padding}, pad_value, at::kFloat);
    for (std::int64_t k = 0; k < n; ++k) {
        at::Tensor tile = tiles[k].to(at::kFloat);
        if (tile.sizes() != first.sizes()) throw tarnel::ValueError("the tiles of an image grid must have one size");
        if (scale_each) {
            const double low = tile.min().item<double>(), high = tile.max().item<double>();
            tile = tile.clamp(low, high).sub(low).div(std::max(high - low, 1e-5));
        }
        const std::int64_t y = k / columns, x = k % columns;
        // narrow returns views, so copy_ writes into grid itself. With 2 columns, length 64 and
        // padding 2, tile 3 starts at 1 * 66 + 2 = 68 on both axes.
        grid.narrow(1, y * cell_h + padding, h).narrow(2, x * cell_w + padding, w).copy_(tile);
    }
    return grid;
}

void write_progress(LogWriter& writer, const std::string& tag, std::int64_t epoch, const at::Tensor& images,
                    const at::Tensor& masks, const at::Tensor& target, const at::Tensor& out,
                    const tarnel::config::ConfigTree* cfg) {
    std::vector<at::Tensor> tiles;
    tiles.push_back(images.select(0, 0).select(0, 0).select(-1, plane).unsqueeze(0).expand({3, -1, -1}).cpu());
    tiles.push_back(masks.select(0, 0).select(0, 0).select(-1, plane).unsqueeze(0).expand({3, -1, -1}).gt(0.5).to(at::kFloat).cpu());
    const std::string choice = cfg ? cfg->text("TRAIN.TARGET") : std::string();
    bool sectioned = false;
    if (cfg && (choice == "lsd" || choice == "mtlsd")) {
        // Called for its check alone. The channel numbers below are fixed and reach 9, so target
        // and output need at least 10 channels.
        channels_of_five_axes(target);
        for (std::int64_t first : {0, 3, 6}) {
            tiles.push_back(planes(target, first, 3));
            tiles.push_back(planes(out, first, 3));
        }
        tiles.push_back(grey(target, 9));
        tiles.push_back(grey(out, 9));
        sectioned = true;
    }
    if (cfg && (choice == "affinities" || choice == "mtlsd")) {
        // Only the last three channels are shown. For "mtlsd" both blocks run, so with 13 channels
        // this adds 10 to 12 after the 0 to 9 above.
        const std::int64_t c = channels_of_five_axes(target);
        tiles.push_back(planes(target, c - 3, 3));
        tiles.push_back(planes(out, c - 3, 3));
        sectioned = true;
    }
    if (!sectioned) {
        const std::int64_t c = target.size(1);
        for (std::int64_t ch = 0; ch < c; ++ch) {
            tiles.push_back(grey(target, ch));
            tiles.push_back(grey(out, ch));
        }
    }
    for (auto& tile : tiles) tile = tile.to(at::kFloat);
    // Tiles were pushed in pairs, so two per grid row keep each target next to its output.
    writer.add_image(tag, make_grid(tiles, 2), epoch, "CWH");
}

}  // namespace visualization
