// Shows the render hint panel by itself.
#include <QApplication>

#include "gui/overlay_panel.h"

int main() {
    // The program's own arguments are not handed on.
    static char name[] = "overlay_panel";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    QApplication app(argc, argv);
    RenderHintWidget panel;
    panel.show();
    app.exec();
    return 0;
}
