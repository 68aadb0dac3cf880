// Pixels of the hazard stripes and of the warning and danger faces.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QSet>
#include <ostream>

#include "tests/support/test_application.h"
#include "widgets/tapper.h"

inline void PrintTo(const QColor& c, std::ostream* os) {
    *os << "rgba(" << c.red() << ", " << c.green() << ", " << c.blue() << ", " << c.alpha() << ")";
}

namespace {

const QColor kYellow(240, 200, 43);
const QColor kBlack(0, 0, 0);
const QColor kRed(255, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kMarker(0, 255, 0);

QColor at(const QImage& image, int x, int y) { return image.pixelColor(x, y).toRgb(); }

class WarningStripes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tarnel::testing::application<QApplication>(); }
};

TEST_F(WarningStripes, AlternateAlongTheDiagonalsAndStayInTheirBand) {
    QImage image(1200, 1100, QImage::Format_ARGB32);
    image.fill(kMarker);
    QPainter painter(&image);
    paint_warning_stripes(painter, kYellow, kBlack);

    // The pen of the second colour stays set.
    EXPECT_EQ(painter.pen().color(), kBlack);
    EXPECT_EQ(painter.pen().width(), 15);
    painter.end();

    // Pixels on stroke k's centre line (x - y = -500 + 20 k) show colour k % 2.
    struct Case {
        int x, y;
        QColor want;
    };
    const Case cases[] = {
        {0, 0, kBlack},      {20, 0, kYellow},    {40, 0, kBlack},    {500, 500, kBlack},
        {520, 500, kYellow}, {0, 20, kYellow},    {0, 500, kYellow},  {1000, 20, kYellow},
        {1199, 219, kYellow}, {1199, 1000, kBlack}, {1180, 0, kYellow},
        {0, 600, kMarker},      // x - y below -510: no stroke reaches the lower-left corner
        {1150, 1050, kMarker},  // below the strokes' ends at y = 1000
        {100, 1099, kMarker},
    };
    for (const Case& c : cases) EXPECT_EQ(at(image, c.x, c.y), c.want) << c.x << "," << c.y;

    // A fresh painter has no antialiasing: only the two colours and the background.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    EXPECT_EQ(colours, (QSet<QRgb>{kYellow.rgb(), kBlack.rgb(), kMarker.rgb()}));
}

TEST_F(WarningStripes, KeepTheColoursAlpha) {
    QImage image(60, 60, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    paint_warning_stripes(painter, QColor(255, 0, 0, 160), QColor(255, 255, 255, 160));
    painter.end();
    EXPECT_EQ(image.pixelColor(20, 0).alpha(), 160);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 160);
}

// The strokes as the panels drew them, each with its own loop, before one
// painter served them all.
void reference_stripes(QPainter& painter, const QColor& first, const QColor& second, int x, int pairs, int length) {
    const QPen a(first, 15), b(second, 15);
    for (int i = 0; i < pairs; ++i) {
        painter.setPen(a);
        painter.drawLine(QLineF(x, 0, x + length, length));
        x += 20;
        painter.setPen(b);
        painter.drawLine(QLineF(x, 0, x + length, length));
        x += 20;
    }
}

TEST_F(WarningStripes, EverySpanPaintsThePixelsOfItsOwnLoop) {
    struct Case {
        const char* who;
        StripeSpan span;
        QColor first, second;
        QSize size;
    };
    const Case cases[] = {
        {"panels", {}, kYellow, kBlack, {1200, 1100}},
        {"model chooser", {-50, 20, 200}, QColor(255, 0, 0, 60), kWhite, {260, 30}},
        {"a span ending inside the image", {-50, 20, 200}, kRed, kBlack, {900, 300}},
    };
    for (const Case& c : cases) {
        QImage mine(c.size, QImage::Format_ARGB32), theirs(c.size, QImage::Format_ARGB32);
        for (QImage* image : {&mine, &theirs}) image->fill(kMarker);
        {
            QPainter painter(&mine);
            paint_warning_stripes(painter, c.first, c.second, c.span);
        }
        {
            QPainter painter(&theirs);
            reference_stripes(painter, c.first, c.second, c.span.start_x, c.span.pairs, c.span.length);
        }
        EXPECT_EQ(mine, theirs) << c.who;
    }
}

struct FacePoint {
    int x, y;
    bool first;  // first stripe colour, else second
};

// Points of the 3 px band for a 160 by 40 button, each on a stroke's centre line.
const FacePoint kBand[] = {
    {21, 1, true}, {41, 1, false}, {2, 22, true}, {158, 20, true}, {50, 38, true}, {1, 1, false},
};

class ButtonFaces : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tarnel::testing::application<QApplication>(); }

    static QImage grab(TPushButton& button, int w = 160, int h = 40) {
        button.resize(w, h);
        return button.grab().toImage();
    }
};

TEST_F(ButtonFaces, MarkedButtonsShowTheirStripesAroundAWhiteFace) {
    struct Variant {
        const char* name;
        bool danger;
        QColor first, second;
    };
    const Variant variants[] = {{"warning", false, kYellow, kBlack}, {"danger", true, kRed, kWhite}};
    for (const Variant& v : variants) {
        TPushButton button;
        v.danger ? button.setDangerButton(true) : button.setWarningButton(true);
        const QImage image = grab(button);
        ASSERT_EQ(image.size(), QSize(160, 40));
        for (const FacePoint& p : kBand)
            EXPECT_EQ(at(image, p.x, p.y), p.first ? v.first : v.second) << v.name << " " << p.x << "," << p.y;
        // The white face inside the band, under the (transparent) style-sheet face.
        for (auto [x, y] : {std::pair{4, 4}, {80, 20}, {155, 35}, {10, 30}})
            EXPECT_EQ(at(image, x, y), kWhite) << v.name << " " << x << "," << y;
    }
}

TEST_F(ButtonFaces, PlainButtonHasNoStripesAndNoWhiteFace) {
    TPushButton button;
    button.setBackgroundColor(QColor(0, 0, 255));
    const QImage image = grab(button);
    for (const FacePoint& p : kBand) EXPECT_EQ(at(image, p.x, p.y), QColor(0, 0, 255)) << p.x << "," << p.y;
    EXPECT_EQ(at(image, 80, 20), QColor(0, 0, 255));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ASSERT_NE(at(image, x, y), kYellow) << x << "," << y;
}

TEST_F(ButtonFaces, SwitchingTheVariantOffRemovesTheStripes) {
    TPushButton button;
    button.setWarningButton(true);
    grab(button);
    button.setWarningButton(false);
    const QImage image = grab(button);
    EXPECT_EQ(at(image, 21, 1), kWhite);
    EXPECT_EQ(at(image, 41, 1), kWhite);
}

TEST_F(ButtonFaces, BandStaysThreePixelsWideAfterAResize) {
    TPushButton button;
    button.setWarningButton(true);
    grab(button, 100, 30);
    const QImage image = grab(button, 300, 80);
    // x - y = 258 lies on stroke 38's side of the band (first colour).
    EXPECT_EQ(at(image, 298, 40), kYellow);
    EXPECT_EQ(at(image, 296, 40), kWhite);
    EXPECT_EQ(at(image, 150, 78), kBlack);  // x - y = 72: stroke 29, second colour
    EXPECT_EQ(at(image, 150, 76), kWhite);
    EXPECT_EQ(at(image, 3 + 1, 40), kWhite);
}

}  // namespace
