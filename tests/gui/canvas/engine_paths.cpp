// A program that says which of the canvas's drawing paths it would take:
// "Qt <version>" as it sees it, then "<path>: on" or "<path>: off" for
// each. `--differ <path>` makes that path's probe disagree (its drawing is
// changed in one pixel) before any is probed.
#include <QGuiApplication>
#include <cstring>
#include <iostream>

#include "gui/canvas/engine_reproduced.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--differ") == 0) {
        const std::string differing = argv[2];
        tarnel::paint::set_probe_tamper([differing](tarnel::paint::FastPath path, QImage& drawn) {
            if (tarnel::paint::name_of(path) == differing) reinterpret_cast<QRgb*>(drawn.scanLine(0))[0] ^= 1;
        });
    }
    std::cout << "Qt " << qVersion() << std::endl;
    for (const tarnel::paint::FastPath path : tarnel::paint::kFastPaths) {
        const bool taken = tarnel::paint::engine_reproduced(path);  // before the line: a probe may say something
        std::cout << tarnel::paint::name_of(path) << ": " << (taken ? "on" : "off") << std::endl;
    }
    return 0;
}
