// Image files into rows × columns × 3 arrays, in the file's own depth.
#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QFile>

#include "platform/image_reader.h"
#include "tests/support/test_application.h"
#include "utils/errors.h"

using tarnel::image_reader::imread;

namespace {

struct App : ::testing::Environment {
    void SetUp() override { tarnel::testing::application<QGuiApplication>(); }
};
const auto* const app_env = ::testing::AddGlobalTestEnvironment(new App);

struct Files : ::testing::Test {
    QTemporaryDir dir;
    std::string save(const QImage& image, const char* name) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path)) << name;
        return path.toStdString();
    }
};

TEST_F(Files, SixteenBitGreyTiffKeepsItsValuesInAllThreeChannels) {
    QImage image(5, 3, QImage::Format_Grayscale16);
    for (int y = 0; y < 3; ++y) {
        auto* line = reinterpret_cast<quint16*>(image.scanLine(y));
        for (int x = 0; x < 5; ++x) line[x] = static_cast<quint16>(10000 * y + 1000 * x + 7);
    }
    const auto a = imread(save(image, "grey16.tif"));
    EXPECT_EQ(a.dtype(), tarnel::DType::uint16);
    ASSERT_EQ(a.rows(), 3);
    ASSERT_EQ(a.cols(), 5);
    ASSERT_EQ(a.channels(), 3);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(a.get(2, 4, c), 24007);
        EXPECT_EQ(a.get(0, 1, c), 1007);
    }
}

TEST_F(Files, SixteenBitColourTiffAndPngKeepTheirValues) {
    QImage image(4, 2, QImage::Format_RGBX64);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixelColor(x, y, QColor::fromRgba64(static_cast<quint16>(300 * x + 1), static_cast<quint16>(40000 + y),
                                                         static_cast<quint16>(65535 - x)));
    for (const char* name : {"rgb16.tif", "rgb16.png"}) {
        SCOPED_TRACE(name);
        const auto a = imread(save(image, name));
        EXPECT_EQ(a.dtype(), tarnel::DType::uint16);
        ASSERT_EQ(a.rows(), 2);
        ASSERT_EQ(a.cols(), 4);
        EXPECT_EQ(a.get(1, 3, 0), 901);
        EXPECT_EQ(a.get(1, 3, 1), 40001);
        EXPECT_EQ(a.get(1, 3, 2), 65532);
    }
}

TEST_F(Files, EightBitFilesGiveEightBitRedGreenBlue) {
    QImage image(6, 4, QImage::Format_RGB888);
    image.fill(QColor(200, 100, 50));
    image.setPixelColor(5, 3, QColor(1, 2, 3));
    const auto png = imread(save(image, "rgb8.png"));
    EXPECT_EQ(png.dtype(), tarnel::DType::uint8);
    EXPECT_EQ(png.channels(), 3);
    EXPECT_EQ(png.get(3, 5, 0), 1);
    EXPECT_EQ(png.get(3, 5, 2), 3);
    EXPECT_EQ(png.get(0, 0, 0), 200);
    const auto jpg = imread(save(image, "rgb8.jpg"));  // lossy: only the shape and depth are sure
    EXPECT_EQ(jpg.dtype(), tarnel::DType::uint8);
    EXPECT_EQ(jpg.rows(), 4);
    EXPECT_EQ(jpg.cols(), 6);
    EXPECT_EQ(jpg.channels(), 3);
    QImage grey(3, 2, QImage::Format_Grayscale8);
    grey.fill(77);
    const auto g = imread(save(grey, "grey8.tif"));
    EXPECT_EQ(g.dtype(), tarnel::DType::uint8);
    EXPECT_EQ(g.get(1, 2, 0), 77);
    EXPECT_EQ(g.get(1, 2, 2), 77);
}

TEST_F(Files, AFileThatCannotBeReadIsAValueErrorNamingIt) {
    QFile garbage(dir.filePath("broken.tif"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("II*\0 not a tiff at all", 22);
    garbage.close();
    for (const std::string path : {dir.filePath("missing.png").toStdString(), garbage.fileName().toStdString()}) {
        try {
            imread(path);
            FAIL() << "no error for " << path;
        } catch (const tarnel::ValueError& e) {
            EXPECT_NE(std::string(e.what()).find("cannot read image '" + path + "'"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
