#pragma once
// The one way this code base includes RapidJSON: every translation unit must
// see the same settings, so include this header instead of <rapidjson/...>.
//  - A broken invariant inside RapidJSON throws AssertionError instead of
//    calling assert(), which a release build would compile away into
//    undefined behaviour. Readers of untrusted documents still check every
//    type before they ask a value for it.
//  - SSE2 scanning of long strings: saved documents embed images as text.
//    The scanner reads whole aligned 16-byte blocks, so a text parsed in place
//    carries 16 NUL bytes after its end.
//  - Numbers go both ways through the functions below, so that a document
//    read and written again keeps every number's text: RapidJSON's own
//    conversions miss the nearest double of some texts (its full-precision
//    mode too, for long ones) and do not write the shortest text.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "utils/errors.h"
#include "utils/text_form.h"

#ifdef RAPIDJSON_ASSERT
#error "include utils/json.h before any RapidJSON header"
#endif
#define RAPIDJSON_ASSERT(x)                                                                  \
    do {                                                                                     \
        if (!(x)) throw ::tarnel::AssertionError("JSON library invariant broken: " #x);      \
    } while (0)
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/writer.h>

namespace tarnel::json {

// Writes the text a number is written as into `out` (text::kNumberRoom
// characters) and returns its length: the shortest text that reads back to
// the same double (text::of: "0.1", "1e-05", "-0.0"), and NaN, Infinity and
// -Infinity, the tokens documents hold for what JSON has no number for.
inline std::size_t write_number(double x, char* out) {
    if (x != x) return text::detail::put(out, "NaN");
    if (x == std::numeric_limits<double>::infinity()) return text::detail::put(out, "Infinity");
    if (x == -std::numeric_limits<double>::infinity()) return text::detail::put(out, "-Infinity");
    return text::detail::write_shortest(out, x);
}

// The double nearest to a JSON number text (a fraction or an exponent, or an
// integer beyond 64 bits): beyond the largest double that is an infinity,
// nearer 0 than the least one a zero, each with the text's sign.
inline double nearest_double(std::string_view number) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc()) return value;
    if (error != std::errc::result_out_of_range) throw ValueError("not a number: " + std::string(number));
    // Out of range: which side is told by the power of ten of the first digit that is not 0.
    const bool minus = number.front() == '-';
    const std::size_t e = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(minus ? 1 : 0, e == std::string_view::npos ? e : e - (minus ? 1 : 0));
    // An exponent beyond 64 bits saturates: no text is long enough for its
    // digits' places to bring it back within range.
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = number.substr(e + 1);
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        if (std::from_chars(digits.data(), digits.data() + digits.size(), exponent).ec != std::errc())
            exponent = !digits.empty() && digits.front() == '-' ? std::numeric_limits<long long>::min()
                                                                 : std::numeric_limits<long long>::max();
    }
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return minus ? -0.0 : 0.0;
    const long long place = first < point ? static_cast<long long>(point - first - 1) : -static_cast<long long>(first - point);
    // A sum past 64 bits has the sign both terms share.
    long long power = 0;
    const bool at_least_one = __builtin_add_overflow(place, exponent, &power) ? exponent > 0 : power >= 0;
    const double magnitude = at_least_one ? std::numeric_limits<double>::infinity() : 0.0;
    return minus ? -magnitude : magnitude;
}

// Hands a number token, as the parser gives it with kParseNumbersAsStringsFlag,
// on to `handler` as the parser's own event would: integer texts as integers
// (64-bit signed or unsigned; beyond those a double), NaN and the infinities
// as doubles, and every other text as its nearest double.
template <typename Handler>
bool number_event(std::string_view token, Handler& handler) {
    const bool minus = !token.empty() && token.front() == '-';
    const std::string_view unsigned_part = token.substr(minus ? 1 : 0);
    if (!unsigned_part.empty() && unsigned_part.front() == 'N')
        return handler.Double(std::numeric_limits<double>::quiet_NaN());
    if (!unsigned_part.empty() && unsigned_part.front() == 'I')
        return handler.Double(minus ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
    if (token.find_first_of(".eE") == std::string_view::npos) {
        const char* last = token.data() + token.size();
        if (minus) {
            std::int64_t i = 0;
            if (std::from_chars(token.data(), last, i).ec == std::errc()) return handler.Int64(i);
        } else {
            std::uint64_t u = 0;
            if (std::from_chars(token.data(), last, u).ec == std::errc()) return handler.Uint64(u);
        }
    }
    return handler.Double(nearest_double(token));
}

// RapidJSON refuses ("Number too big") a number whose positive exponent
// passes 308 or whose integer part has more than 308 digits, though such a
// text is JSON and has a nearest double. Before a text is parsed in place,
// those numbers outside its strings are read here, each as its nearest
// double, and overwritten with "0" and spaces, which the parser takes; the
// reader's number events then hand on the values set aside instead.
class OversizedNumbers {
public:
    // One pass over `text`; strings are skipped whole (a search for their
    // closing quote). Text that is not JSON is left to the parser to refuse.
    OversizedNumbers(char* text, std::size_t size) {
        std::size_t i = 0;
        while (i < size) {
            const char c = text[i];
            if (c == '"') {
                i = past_string(text, size, i + 1);
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                std::size_t end = i;
                bool exponent = false;
                for (; end < size; ++end) {
                    const char d = text[end];
                    if (d == 'e' || d == 'E')
                        exponent = true;
                    else if (!((d >= '0' && d <= '9') || d == '.' || d == '-' || d == '+'))
                        break;
                }
                // Most numbers are short and without an exponent.
                if (exponent || end - i > 308) set_aside(text, i, end);
                i = end;
            } else {
                ++i;
            }
        }
    }

    // number_event, with the value set aside for a token that starts where
    // one was overwritten. Tokens come in text order.
    template <typename Handler>
    bool number_event(std::string_view token, Handler& handler) {
        if (next_ < set_aside_.size() && token.data() == set_aside_[next_].first)
            return handler.Double(set_aside_[next_++].second);
        return json::number_event(token, handler);
    }

private:
    // Just past the closing quote of the string whose text starts at `i`: a
    // quote after an even run of backslashes (each run is counted once).
    static std::size_t past_string(const char* text, std::size_t size, std::size_t i) {
        const std::size_t start = i;
        while (i < size) {
            const void* quote = std::memchr(text + i, '"', size - i);
            if (!quote) return size;
            const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(quote) - text);
            std::size_t slashes = 0;
            while (at - slashes > start && text[at - slashes - 1] == '\\') ++slashes;
            if (slashes % 2 == 0) return at + 1;
            i = at + 1;
        }
        return size;
    }

    // A JSON number in [begin, end) that the parser would refuse.
    void set_aside(char* text, std::size_t begin, std::size_t end) {
        const std::string_view token(text + begin, end - begin);
        std::size_t i = token.starts_with('-') ? 1 : 0;
        auto digits = [&] {
            const std::size_t from = i;
            while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
            return i - from;
        };
        const std::size_t whole = digits();
        if (whole == 0 || (whole > 1 && token[i - whole] == '0')) return;
        if (i < token.size() && token[i] == '.' && (++i, digits() == 0)) return;
        bool large = whole > 308;
        if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
            ++i;
            const bool minus = i < token.size() && token[i] == '-';
            if (i < token.size() && (token[i] == '-' || token[i] == '+')) ++i;
            const std::size_t from = i;
            if (digits() == 0) return;
            std::string_view exponent = token.substr(from, i - from);
            exponent.remove_prefix(std::min(exponent.find_first_not_of('0'), exponent.size()));
            if (!minus && (exponent.size() > 3 || (exponent.size() == 3 && exponent > "308"))) large = true;
        }
        if (i != token.size() || !large) return;
        set_aside_.emplace_back(text + begin, nearest_double(token));
        text[begin] = '0';
        std::memset(text + begin + 1, ' ', end - begin - 1);
    }

    std::vector<std::pair<const char*, double>> set_aside_;
    std::size_t next_ = 0;
};

}  // namespace tarnel::json
