#include <QApplication>
#include <QStringList>

#include "app/main_window.h"

// Image files named on the command line are opened at start.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tarnel");
    QApplication::setOrganizationName("tarnel");  // where the settings are kept
    MainWindow window;
    window.show();
    const QStringList paths = QApplication::arguments().mid(1);
    if (!paths.isEmpty()) window.openImages(paths);
    return QApplication::exec();
}
