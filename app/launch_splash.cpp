#include "app/launch_splash.h"

#include <QColor>
#include <QCoreApplication>
#include <QSplashScreen>

namespace tarnel::shell {

QPixmap splash_picture() {
    QPixmap picture(480, 240);
    picture.fill(QColor(32, 34, 40));
    return picture;
}

void announce(QSplashScreen& splash, const QString& text) {
    // Between the title at the top and the maker's notice along the bottom.
    splash.showMessage(text, Qt::AlignLeft | Qt::AlignVCenter, QColor(220, 220, 220));
    QCoreApplication::processEvents();
}

}  // namespace tarnel::shell
