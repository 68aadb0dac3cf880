// The splash screen drawn over a black pixmap.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <functional>

#include "tests/support/test_application.h"
#include "widgets/launch_banner.h"

namespace {

class SplashScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tarnel::testing::application<QApplication>(); }

    static QImage draw(TSplashScreen& splash) { return splash.grab().toImage(); }

    static QPixmap black(int w, int h) {
        QPixmap pixmap(w, h);
        pixmap.fill(Qt::black);
        return pixmap;
    }

    // The bounding box of the pixels inside `area` that `match` accepts.
    static QRect box_of(const QImage& image, const QRect& area, const std::function<bool(QColor)>& match) {
        QRect box;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (match(image.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
        return box;
    }

    static bool bright(QColor c) { return c.red() > 128 && c.green() > 128 && c.blue() > 128; }
    static bool reddish(QColor c) { return c.red() > 128 && c.green() < 80 && c.blue() < 80; }
};

TEST_F(SplashScreen, TitleNoticeAndOutlineSitWhereTheyBelong) {
    for (QSize size : {QSize(400, 300), QSize(640, 480)}) {
        TSplashScreen splash(black(size.width(), size.height()));
        const QImage image = draw(splash);
        ASSERT_EQ(image.size(), size);
        const int w = size.width();
        const int h = size.height();

        // White outline along the top and left edges.
        EXPECT_EQ(image.pixelColor(0, h / 2), QColor(255, 255, 255));
        EXPECT_EQ(image.pixelColor(w / 2, 0), QColor(255, 255, 255));

        // The title: from x = 10, baseline 53 px from the top, whatever the size.
        const QRect title = box_of(image, QRect(1, 1, w - 2, 70), bright);
        ASSERT_FALSE(title.isNull());
        EXPECT_GE(title.left(), 10);
        EXPECT_LE(title.left(), 16);
        EXPECT_GE(title.bottom(), 50);
        EXPECT_LE(title.bottom(), 54);
        EXPECT_GT(title.width(), 200) << "the title is drawn in large letters";

        // The notice along the bottom edge, baseline at h - 10.
        const QRect notice = box_of(image, QRect(1, h - 40, w - 2, 39), bright);
        ASSERT_FALSE(notice.isNull());
        EXPECT_GE(notice.left(), 10);
        EXPECT_LE(notice.bottom(), h - 8);
        EXPECT_GE(notice.bottom(), h - 12);
        EXPECT_LT(notice.height(), 16) << "the notice is small";

        // Nothing else between them.
        EXPECT_TRUE(box_of(image, QRect(1, 60, w - 2, h - 100), bright).isNull());
    }
}

TEST_F(SplashScreen, StatusMessageIsDrawnOnTopInTheWidgetFont) {
    TSplashScreen splash(black(400, 300));
    splash.showMessage(QStringLiteral("Loading"), Qt::AlignLeft | Qt::AlignTop, Qt::red);
    const QImage image = draw(splash);
    const QRect message = box_of(image, QRect(1, 1, 398, 298), reddish);
    ASSERT_FALSE(message.isNull());
    // Over the title, so drawn after it; in the widget's font, not the title's.
    EXPECT_LT(message.top(), 53);
    EXPECT_LT(message.height(), 25);
    EXPECT_TRUE(box_of(image, QRect(1, 100, 398, 150), reddish).isNull());
}

// Reaches the protected drawing routine, as QSplashScreen's own paint does.
class OpenSplash : public TSplashScreen {
public:
    using TSplashScreen::TSplashScreen;
    using TSplashScreen::drawContents;
};

TEST_F(SplashScreen, GivesThePainterItsFontBack) {
    OpenSplash splash(black(300, 200));
    QImage canvas(300, 200, QImage::Format_ARGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(11);
    painter.setFont(font);
    splash.drawContents(&painter);
    EXPECT_EQ(painter.font(), font);
    painter.end();
    // The outline went through the caller's painter.
    EXPECT_EQ(canvas.pixelColor(0, 100), QColor(255, 255, 255));
}

}  // namespace
