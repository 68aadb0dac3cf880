// Shows the render style panel by itself.
#include <QApplication>

#include "gui/palette_panel.h"

int main() {
    // The program's own arguments are not handed on.
    static char name[] = "palette_panel";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    QApplication app(argc, argv);
    RenderStyleWidget panel;
    panel.show();
    app.exec();
    return 0;
}
