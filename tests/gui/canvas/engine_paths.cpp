// A program that says which of the canvas's drawing paths it would take:
// "Qt <version>" as it sees it, then "<path>: on" or "<path>: off" for
// each. `--differ <path>` makes that path's probe disagree (its drawing is
// changed in one pixel) before any is probed. `--asked-while-probing <path>`
// first asks for that path while another thread is in the middle of its
// probe, and says "<path> while probed: on" or "off".
#include <QGuiApplication>
#include <cstring>
#include <future>
#include <iostream>
#include <thread>

#include "gui/canvas/engine_reproduced.h"

using tarnel::paint::FastPath;

namespace {

// What engine_reproduced() answers for the path named `name` while a thread
// of its own holds that path's probe open.
bool asked_while_probing(const std::string& name) {
    std::promise<void> inside, asked;
    std::shared_future<void> asked_done = asked.get_future().share();
    bool held = false;  // a probe may compare several drawings: the first is held
    tarnel::paint::set_probe_tamper([&, asked_done](FastPath path, QImage&) {
        if (tarnel::paint::name_of(path) != name || held) return;
        held = true;
        inside.set_value();
        asked_done.wait();
    });
    std::future<void> entered = inside.get_future();
    std::thread prober([] { tarnel::paint::probe_engine(); });
    entered.wait();
    bool taken = false;
    for (const FastPath path : tarnel::paint::kFastPaths)
        if (tarnel::paint::name_of(path) == name) taken = tarnel::paint::engine_reproduced(path);
    asked.set_value();
    prober.join();
    tarnel::paint::set_probe_tamper({});
    return taken;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    std::cout << "Qt " << qVersion() << std::endl;
    if (argc == 3 && std::strcmp(argv[1], "--differ") == 0) {
        const std::string differing = argv[2];
        tarnel::paint::set_probe_tamper([differing](FastPath path, QImage& drawn) {
            if (tarnel::paint::name_of(path) == differing) reinterpret_cast<QRgb*>(drawn.scanLine(0))[0] ^= 1;
        });
    }
    if (argc == 3 && std::strcmp(argv[1], "--asked-while-probing") == 0)
        std::cout << argv[2] << " while probed: " << (asked_while_probing(argv[2]) ? "on" : "off") << std::endl;
    for (const FastPath path : tarnel::paint::kFastPaths) {
        const bool taken = tarnel::paint::engine_reproduced(path);  // before the line: a probe may say something
        std::cout << tarnel::paint::name_of(path) << ": " << (taken ? "on" : "off") << std::endl;
    }
    return 0;
}
