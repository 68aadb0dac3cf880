#pragma once
// The error kinds of the whole system. Every failure is an exception of one of
// these kinds carrying its fixed message; there are no error codes.
// A check that "fails an assertion" throws AssertionError explicitly: never assert().
#include <stdexcept>
#include <string>

namespace tarnel {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message = {}) : std::runtime_error(message) {}
    // The kind's name as users and tests see it, e.g. "ValueError".
    virtual const char* kind() const noexcept = 0;
};

#define TARNEL_ERROR_KIND(Name)                                              \
    class Name : public Error {                                              \
    public:                                                                  \
        using Error::Error;                                                  \
        const char* kind() const noexcept override { return #Name; }         \
    };

TARNEL_ERROR_KIND(RuntimeError)
TARNEL_ERROR_KIND(ValueError)
TARNEL_ERROR_KIND(KeyError)
TARNEL_ERROR_KIND(IndexError)
TARNEL_ERROR_KIND(TypeError)
TARNEL_ERROR_KIND(AssertionError)
TARNEL_ERROR_KIND(NotImplementedError)
TARNEL_ERROR_KIND(ZeroDivisionError)

#undef TARNEL_ERROR_KIND

// The kind name of any exception, for diagnostic lines and worker reports.
inline const char* error_kind(const std::exception& e) noexcept {
    if (auto* te = dynamic_cast<const Error*>(&e)) return te->kind();
    return "Exception";
}

}  // namespace tarnel
