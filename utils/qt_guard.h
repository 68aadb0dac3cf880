#pragma once
// No exception may leave a Qt slot or event handler: Qt is not exception-safe
// and an exception crossing the event loop ends the program. Every slot and
// event handler that calls code which may throw wraps its body:
//
//     void PieceViewerWidget::mousePressEvent(QMouseEvent* e) {
//         tarnel::guarded("mousePressEvent", [&] { ... });
//     }
//
// On an exception one diagnostic line goes to standard output and the handler
// returns normally; the body must leave the state consistent before it throws
// (check first, then change).
#include <exception>
#include <iostream>
#include <string_view>
#include <type_traits>

#include "utils/errors.h"

namespace tarnel {

template <typename F>
bool guarded(std::string_view where, F&& body) noexcept {
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        std::cout << where << ": " << error_kind(e) << ": " << e.what() << std::endl;
    } catch (...) {
        std::cout << where << ": unknown exception" << std::endl;
    }
    return false;
}

// A slot for connect() that runs `body` guarded. A body that takes nothing
// ignores what the signal carries (clicked's flag).
template <typename F>
auto guarded_slot(const char* where, F body) {
    return [where, body](auto&&... args) {
        guarded(where, [&] {
            if constexpr (std::is_invocable_v<F, decltype(args)...>)
                body(args...);
            else
                body();
        });
    };
}

}  // namespace tarnel
