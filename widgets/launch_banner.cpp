#include "widgets/launch_banner.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QRectF>

namespace {
const char* const kMakersNotice = "made by the tarnel developers";
}

TSplashScreen::TSplashScreen(const QPixmap& pixmap, Qt::WindowFlags f) : QSplashScreen(pixmap, f) {}

TSplashScreen::TSplashScreen(QScreen* screen, const QPixmap& pixmap, Qt::WindowFlags f)
    : QSplashScreen(screen, pixmap, f) {}

void TSplashScreen::drawContents(QPainter* painter) {
    QSplashScreen::drawContents(painter);
    const QFont old_font = painter->font();
    const QPen old_pen = painter->pen();

    const int w = width();
    const int h = height();

    // Asked for by family name only: where it is missing Qt picks another
    // family and keeps the weight and size.
    QFont title_font(QStringLiteral("Inconsolata"));
    title_font.setWeight(QFont::Black);
    title_font.setPointSizeF(60);
    QFont notice_font(QStringLiteral("Inconsolata"));
    notice_font.setWeight(QFont::Thin);
    notice_font.setPointSizeF(8);
    const QColor white(255, 255, 255);
    QPen pen;
    pen.setColor(white);

    painter->setFont(title_font);
    painter->setPen(pen);
    painter->drawText(QPointF(10, 53), QStringLiteral("tarnel"));
    painter->setFont(notice_font);
    painter->drawText(QPointF(10, h - 10), QString::fromUtf8(kMakersNotice));
    painter->drawRect(QRectF(0, 0, w, h));

    painter->setFont(old_font);
    painter->setPen(old_pen);
    // Once more, so that the status message ends up above everything drawn here.
    QSplashScreen::drawContents(painter);
}
