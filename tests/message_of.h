#pragma once
// The message of the exception that `fn` raises, for tests that compare fixed
// error texts; "<no exception>" when it raises none.
#include <exception>
#include <string>

template <typename Fn>
std::string message_of(Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no exception>";
}
