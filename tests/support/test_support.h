#pragma once
// Helpers the test binaries share: the one application that widgets and
// outline rows need, and the standard output of a call.
#include <QApplication>
#include <iostream>
#include <sstream>
#include <string>

namespace tarnel::test_support {

// Creates the application on first use; later calls find it.
inline void ensure_application() {
    static int argc = 1;
    static char arg0[] = "test";
    static char* argv[] = {arg0, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
}

// What f writes to standard output; an exception of f passes through.
template <typename F>
std::string stdout_of(F&& f) {
    std::ostringstream out;
    auto* old = std::cout.rdbuf(out.rdbuf());
    try {
        f();
    } catch (...) {
        std::cout.rdbuf(old);
        throw;
    }
    std::cout.rdbuf(old);
    return out.str();
}

}  // namespace tarnel::test_support
