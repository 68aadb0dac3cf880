// Shows the evaluation panel by itself, built from the default configuration.
#include <QApplication>

#include "gui/inference_panel.h"

int main() {
    const tarnel::config::ConfigTree config = tarnel::config::get_cfg_defaults();
    // The program's own arguments are not handed on.
    static char name[] = "inference_panel";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    QApplication app(argc, argv);
    EvalWidget panel(config);
    panel.show();
    app.exec();
    return 0;
}
