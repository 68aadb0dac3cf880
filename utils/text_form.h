#pragma once
// Text forms of values, exactly as messages, diagnostic lines and files print them.
//   integers:  decimal digits ("42", "-7")
//   floats:    shortest text that reads back to the same double, always with a
//              decimal point or an exponent: "1.0", "0.1", "1e-05", "1.5e+16",
//              "nan", "inf", "-inf"; exponent form outside 1e-4 <= |x| < 1e16
//   booleans:  "True" / "False";  absent values: "None"
//   fixed(x, n): n decimals, exact decimal expansion with ties to even
//              (printf's "%.nf" semantics), never dependent on the process locale
//   of_float32(x): the shortest text at single precision, as a 32-bit sample
//              prints itself (of(float) widens first: 0.1f gives 0.10000000149011612)
//   zero_padded(n, w): printf's "%0wd": leading zeros up to w characters, the
//              minus sign counted, never cut ("-005", "12345")
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace tarnel::text {

// Room enough for the text form of any double or float.
inline constexpr std::size_t kNumberRoom = 40;

namespace detail {

inline std::size_t put(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return text.size();
}

// Writes the shortest round-trip text of x at its own precision, laid out as
// above, into `out` (kNumberRoom characters); returns its length. Nothing is
// allocated: documents write millions of numbers.
template <typename F>
inline std::size_t write_shortest(char* out, F x) {
    if (std::isnan(x)) return put(out, "nan");
    if (std::isinf(x)) return put(out, x > 0 ? "inf" : "-inf");
    if (x == F(0)) return put(out, std::signbit(x) ? "-0.0" : "0.0");
    // Inside the decimal range a double's shortest fixed form is the layout,
    // short of a ".0" for whole numbers: a value below 1e16 (or from 1e-4 up)
    // never has its shortest digits at a power of ten outside the range, and
    // a whole double there is held exactly, so its shortest digits are all of
    // them. (A float's fixed form of a large whole number would write digits
    // that its shortest form leaves as zeros.)
    if (std::is_same_v<F, double> && std::fabs(x) >= 1e-4 && std::fabs(x) < 1e16) {
        char* const end = std::to_chars(out, out + kNumberRoom, x, std::chars_format::fixed).ptr;
        if (std::memchr(out, '.', static_cast<std::size_t>(end - out))) return static_cast<std::size_t>(end - out);
        return static_cast<std::size_t>(end - out) + put(end, ".0");
    }
    // Shortest round-trip digits in scientific form: [-]d[.ddd]e[+-]XX
    char sci[kNumberRoom];
    const char* const sci_end = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific).ptr;
    const char* p = sci;
    const bool neg = *p == '-';
    if (neg) ++p;
    char digits[kNumberRoom];
    std::size_t n = 0;
    for (; *p != 'e'; ++p)
        if (*p != '.') digits[n++] = *p;
    ++p;
    if (*p == '+') ++p;
    int exp10 = 0;
    std::from_chars(p, sci_end, exp10);

    char* o = out;
    if (neg) *o++ = '-';
    if (exp10 < -4 || exp10 >= 16) {
        *o++ = digits[0];
        if (n > 1) {
            *o++ = '.';
            o += put(o, std::string_view(digits + 1, n - 1));
        }
        *o++ = 'e';
        *o++ = exp10 < 0 ? '-' : '+';
        const int magnitude = exp10 < 0 ? -exp10 : exp10;
        if (magnitude < 10) *o++ = '0';
        o = std::to_chars(o, out + kNumberRoom, magnitude).ptr;
        return static_cast<std::size_t>(o - out);
    }
    if (exp10 < 0) {
        o += put(o, "0.");
        for (int i = 0; i < -exp10 - 1; ++i) *o++ = '0';
        o += put(o, std::string_view(digits, n));
        return static_cast<std::size_t>(o - out);
    }
    const std::size_t int_len = static_cast<std::size_t>(exp10) + 1;
    if (n <= int_len) {
        o += put(o, std::string_view(digits, n));
        for (std::size_t i = n; i < int_len; ++i) *o++ = '0';
        o += put(o, ".0");
    } else {
        o += put(o, std::string_view(digits, int_len));
        *o++ = '.';
        o += put(o, std::string_view(digits + int_len, n - int_len));
    }
    return static_cast<std::size_t>(o - out);
}

template <typename F>
inline std::string shortest(F x) {
    char out[kNumberRoom];
    return std::string(out, write_shortest(out, x));
}

}  // namespace detail

inline std::string of(double x) { return detail::shortest(x); }

inline std::string of_float32(float x) { return detail::shortest(x); }

inline std::string of(float x) { return of(static_cast<double>(x)); }

template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
inline std::string of(T x) {
    return std::to_string(x);
}

inline std::string of(bool b) { return b ? "True" : "False"; }
inline std::string of(std::string_view s) { return std::string(s); }
inline std::string of(const char* s) { return std::string(s); }
inline std::string of(std::nullopt_t) { return "None"; }

template <typename T>
inline std::string of(const std::optional<T>& v) {
    return v ? of(*v) : std::string("None");
}

// "[a, b, c]" with each element in its own text form.
template <typename T>
inline std::string of(const std::vector<T>& v) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) out += ", ";
        out += of(v[i]);
    }
    out += ']';
    return out;
}

// printf("%.<decimals>f") without locale: exact, ties to even.
inline std::string fixed(double x, int decimals) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
}

inline std::string zero_padded(std::int64_t x, int width) {
    // The magnitude as unsigned, so the most negative value has one too.
    const std::uint64_t magnitude = x < 0 ? 0 - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
    std::string digits = std::to_string(magnitude);
    const std::size_t sign = x < 0 ? 1 : 0;
    if (width > 0 && digits.size() + sign < static_cast<std::size_t>(width))
        digits.insert(0, static_cast<std::size_t>(width) - sign - digits.size(), '0');
    return (sign ? "-" : "") + digits;
}

}  // namespace tarnel::text
