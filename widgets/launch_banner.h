#pragma once
// The start-up splash window: the product title, a one-line maker's notice
// and a white outline over the splash image, with QSplashScreen's status
// message drawn above them.
#include <QPixmap>
#include <QSplashScreen>

class TSplashScreen : public QSplashScreen {
    Q_OBJECT
public:
    explicit TSplashScreen(const QPixmap& pixmap = QPixmap(), Qt::WindowFlags f = Qt::WindowFlags());
    explicit TSplashScreen(QScreen* screen, const QPixmap& pixmap = QPixmap(), Qt::WindowFlags f = Qt::WindowFlags());

protected:
    void drawContents(QPainter* painter) override;
};
