/*
 * Starts the application, keeps a splash screen up while the main window is built, then opens any
 * images and runs the event loop.
 */
#include <QApplication>
#include <QStringList>

#include "app/first_paint.h"
#include "app/launch_splash.h"
#include "app/main_window.h"
#include "widgets/launch_banner.h"

// Image files named on the command line are opened at start.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Default QSettings objects locate their store by these two names, so both are set before the
    // window is built.
    QApplication::setApplicationName("Tarnel");
    QApplication::setOrganizationName("tarnel");  // where the settings are kept
    TSplashScreen splash(tarnel::shell::splash_picture());
    splash.show();
    tarnel::shell::announce(splash, QApplication::translate("main", "Starting…"));
    MainWindow window(nullptr, [&splash](const QString& text) { tarnel::shell::announce(splash, text); });
    tarnel::shell::load_tensors_after_first_paint(&window);
    if (tarnel::shell::exit_after_first_paint_asked()) tarnel::shell::quit_after_first_paint(&window);
    window.show();
    splash.finish(&window);
    // The first argument is the program itself.
    const QStringList paths = QApplication::arguments().mid(1);
    if (!paths.isEmpty()) window.openImages(paths);
    return QApplication::exec();
}
