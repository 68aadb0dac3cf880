#pragma once
// Helpers the test binaries share: the one application that widgets and
// outline rows need, the standard output of a call, and the message of the
// exception a call raises.
#include <QApplication>
#include <exception>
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

// The message of the exception of kind E that fn raises, for tests that compare
// fixed error texts; "<no exception>" when it raises none.
template <typename E = std::exception, typename F>
std::string message_of(F&& fn) {
    try {
        fn();
    } catch (const E& e) {
        return e.what();
    }
    return "<no exception>";
}

}  // namespace tarnel::test_support
