#pragma once
// The splash screen's picture and its status line while the main window is built.
#include <QPixmap>
#include <QString>

class QSplashScreen;

namespace tarnel::shell {

// A plain dark picture made at run time: no image file ships for it.
QPixmap splash_picture();
// Shows `text` as the splash screen's status line and lets it paint before
// the GUI thread goes on building.
void announce(QSplashScreen& splash, const QString& text);

}  // namespace tarnel::shell
