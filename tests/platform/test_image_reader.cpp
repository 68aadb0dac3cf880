// Image files into rows × columns × 3 arrays, in the file's own depth.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTemporaryDir>

#include "platform/image_reader.h"
#include "tests/support/test_application.h"
#include "tests/utils/image_fixtures.h"
#include "utils/errors.h"

using fixtures::ImageLayout;
using tarnel::image_reader::imread;

namespace {

// Googletest runs SetUp before the first test, so the Qt application object already exists when a
// test calls imread.
struct App : ::testing::Environment {
    void SetUp() override { tarnel::testing::application<QGuiApplication>(); }
};
// The initializer of this namespace-scope variable does the registering, so it happens before main
// can start the tests. Googletest takes ownership of the App and deletes it.
const auto* const app_env = ::testing::AddGlobalTestEnvironment(new App);

// Which file sample each of the three channels shows; -1: none (0).
struct Case {
    const char* name;
    ImageLayout layout;
    tarnel::DType dtype;
    std::array<int, 3> shown;
};

TEST(ImageReader, FilesGiveThreeChannelsInTheirOwnDepth) {
    QTemporaryDir dir;
    // A single grey sample is repeated in the three channels, a fourth sample is dropped, and with
    // two samples the third channel stays 0. The three pages of stack8.tif must not turn into
    // extra rows or into separate channels.
    const Case cases[] = {
        {"grey16.tif", {.samples = 1, .bits = 16}, tarnel::DType::uint16, {0, 0, 0}},
        {"rgb16.tif", {.samples = 3, .bits = 16}, tarnel::DType::uint16, {0, 1, 2}},
        {"rgb16_planes.tif", {.samples = 3, .bits = 16, .separate = true}, tarnel::DType::uint16, {0, 1, 2}},
        {"two16.tif", {.samples = 2, .bits = 16}, tarnel::DType::uint16, {0, 1, -1}},
        {"rgba8.tif", {.samples = 4, .bits = 8}, tarnel::DType::uint8, {0, 1, 2}},
        {"stack8.tif", {.pages = 3, .samples = 1, .bits = 8}, tarnel::DType::uint8, {0, 0, 0}},
        {"float.tif", {.samples = 3, .bits = 32}, tarnel::DType::float32, {0, 1, 2}},
        {"rgb16.png", {.samples = 3, .bits = 16}, tarnel::DType::uint16, {0, 1, 2}},
        {"grey8.png", {.samples = 1, .bits = 8}, tarnel::DType::uint8, {0, 0, 0}},
        {"rgba8.png", {.samples = 4, .bits = 8}, tarnel::DType::uint8, {0, 1, 2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = dir.filePath(k.name).toStdString();
        // The name's ending chooses the writer, so a new case in any format but PNG would be
        // written as a TIFF.
        if (path.ends_with(".png"))
            fixtures::write_png(path, k.layout);
        else
            fixtures::write_tiff(path, k.layout);
        const auto a = imread(path);
        EXPECT_EQ(a.dtype(), k.dtype);
        // The shape is asserted, not just expected, because the loops below index the array by the
        // layout's rows and columns and by three channels.
        ASSERT_EQ(a.rows(), k.layout.rows);
        ASSERT_EQ(a.cols(), k.layout.cols);
        ASSERT_EQ(a.channels(), 3);
        for (uint32_t r = 0; r < k.layout.rows; ++r)
            for (uint32_t c = 0; c < k.layout.cols; ++c)
                for (int ch = 0; ch < 3; ++ch) {
                    const int s = k.shown[static_cast<std::size_t>(ch)];
                    const double expected = s < 0 ? 0.0 : fixtures::sample_value(k.layout, 0, r, c, static_cast<uint16_t>(s));
                    // One wrong sample ends the whole test, the cases after it included, instead
                    // of printing a failure for every pixel.
                    ASSERT_EQ(a.get(r, c, ch), expected) << r << ", " << c << ", " << ch;
                }
    }
}

TEST(ImageReader, JpegGivesEightBitRedGreenBlue) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("rgb.jpg").toStdString();
    fixtures::write_jpeg(path, {.samples = 3, .bits = 8});
    const auto a = imread(path);  // lossy: only the shape and depth are sure
    EXPECT_EQ(a.dtype(), tarnel::DType::uint8);
    // The layout above names no rows or columns, so 6 and 5 are the defaults of ImageLayout.
    EXPECT_EQ(a.rows(), 6);
    EXPECT_EQ(a.cols(), 5);
    EXPECT_EQ(a.channels(), 3);
}

TEST(ImageReader, AFileThatCannotBeReadIsAValueErrorNamingIt) {
    QTemporaryDir dir;
    const std::string broken = dir.filePath("broken.tif").toStdString();
    // The explicit length of 22 keeps the NUL after the asterisk; without it the string would end
    // after three characters. The file thus starts with the signature of a little-endian TIFF but
    // has no valid content behind it.
    fixtures::write_bytes(broken, std::string("II*\0 not a tiff at all", 22));
    for (const std::string& path : {dir.filePath("missing.png").toStdString(), broken}) {
        try {
            imread(path);
            // FAIL returns from the test, so if the missing file were accepted the broken one
            // would not be tried.
            FAIL() << "no error for " << path;
        } catch (const tarnel::ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
}

}  // namespace
