#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks), encoding
// and decoding straight between caller-owned buffers: saved documents embed
// images of hundreds of megabytes, and an intermediate copy would double that.
#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <string>
#include <string_view>

#include "utils/errors.h"
#include "utils/text_form.h"

namespace tarnel::base64 {

inline constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters the encoding of n bytes takes.
constexpr std::size_t encoded_size(std::size_t n) { return (n + 2) / 3 * 4; }

// Writes encoded_size(n) characters to out.
inline void encode(const std::uint8_t* in, std::size_t n, char* out) {
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3, out += 4) {
        const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        out[0] = alphabet[v >> 18];
        out[1] = alphabet[(v >> 12) & 63];
        out[2] = alphabet[(v >> 6) & 63];
        out[3] = alphabet[v & 63];
    }
    if (i < n) {
        const bool two = i + 1 < n;
        const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (two ? std::uint32_t{in[i + 1]} << 8 : 0);
        out[0] = alphabet[v >> 18];
        out[1] = alphabet[(v >> 12) & 63];
        out[2] = two ? alphabet[(v >> 6) & 63] : '=';
        out[3] = '=';
    }
}

inline std::string encode(const std::uint8_t* in, std::size_t n) {
    std::string out(encoded_size(n), '\0');
    encode(in, n, out.data());
    return out;
}

namespace detail {
inline constexpr std::uint8_t kPad = 64;
inline constexpr std::uint8_t kSkip = 0x80;

struct DecodeTable {
    std::uint8_t v[256];
    constexpr DecodeTable() : v{} {
        for (auto& x : v) x = kSkip;
        for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
        v[static_cast<unsigned char>('=')] = kPad;
    }
};
inline constexpr DecodeTable table{};

// One table per position in a group of four characters, each giving the
// sextet already shifted to its place in the three bytes as they lie in a
// little-endian word; a character outside the alphabet sets bit 24, so one
// test rejects a whole group. The loop over them has no branch per byte and
// no dependency between groups.
struct PlacedTables {
    std::uint32_t at[4][256];
    constexpr PlacedTables() : at{} {
        for (int c = 0; c < 256; ++c) {
            const std::uint32_t x = table.v[c];
            if (x >= 64) {
                for (auto& t : at) t[c] = 0x01000000u;
                continue;
            }
            at[0][c] = x << 2;
            at[1][c] = (x >> 4) | ((x & 15) << 12);
            at[2][c] = ((x >> 2) << 8) | ((x & 3) << 22);
            at[3][c] = x << 16;
        }
    }
};
inline constexpr PlacedTables placed{};

// Decodes whole groups of alphabet characters from s[i] on to out[written]
// on, advancing both, while a four-byte store stays inside `capacity`; stops
// before the first group that holds anything else.
inline void decode_groups(const unsigned char* s, std::size_t n, std::size_t& i, std::uint8_t* out,
                          std::size_t capacity, std::size_t& written) {
    if constexpr (std::endian::native == std::endian::little) {
        const auto& p = placed.at;
        while (i + 4 <= n && written + 4 <= capacity) {
            const std::uint32_t v = p[0][s[i]] | p[1][s[i + 1]] | p[2][s[i + 2]] | p[3][s[i + 3]];
            if (v & 0x01000000u) return;
            std::memcpy(out + written, &v, 4);  // the fourth byte is overwritten by the next group
            written += 3;
            i += 4;
        }
    }
}
}  // namespace detail

// Upper bound of the bytes `text` decodes to.
constexpr std::size_t max_decoded_size(std::size_t text_size) { return text_size / 4 * 3; }

// Decodes `text` into out[0 .. capacity) and returns the number of bytes the
// text holds; bytes beyond `capacity` are counted but not written, so a caller
// that expects an exact size compares the result with it. Characters outside
// the alphabet (line breaks, blanks) are skipped. ValueError when the text does
// not end on a whole group of four characters ("=" fill counted), when "="
// stands anywhere but at the end of the last group, or when data follows it.
// `from`: the text before it is whole groups of alphabet characters whose
// bytes stand before `out` already; it is not read again, and messages count
// characters from the start of the text.
inline std::size_t decode(std::string_view text, std::uint8_t* out, std::size_t capacity, std::size_t from = 0) {
    const auto& t = detail::table.v;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = from, written = 0;
    auto put = [&](std::uint8_t b) {
        if (written < capacity) out[written] = b;
        ++written;
    };

    std::uint32_t group = 0;  // sextets of the group being read
    int held = 0;             // how many of them
    while (i < n) {
        // Fast path: whole groups of four alphabet characters.
        if (held == 0) {
            detail::decode_groups(s, n, i, out, capacity, written);
            while (i + 4 <= n) {
                const std::uint8_t a = t[s[i]], b = t[s[i + 1]], c = t[s[i + 2]], d = t[s[i + 3]];
                if ((a | b | c | d) & 0xC0) break;  // padding or a character to skip
                const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
                if (written + 3 <= capacity) {
                    out[written] = static_cast<std::uint8_t>(v >> 16);
                    out[written + 1] = static_cast<std::uint8_t>(v >> 8);
                    out[written + 2] = static_cast<std::uint8_t>(v);
                    written += 3;
                } else {
                    put(static_cast<std::uint8_t>(v >> 16));
                    put(static_cast<std::uint8_t>(v >> 8));
                    put(static_cast<std::uint8_t>(v));
                }
                i += 4;
            }
            if (i >= n) break;
        }
        const std::uint8_t v = t[s[i++]];
        if (v == detail::kSkip) continue;
        if (v == detail::kPad) {
            // "xx==" or "xxx=": the pads close the last group, and nothing but
            // skipped characters may follow.
            if (held < 2) throw ValueError("Invalid base64: \"=\" at character " + text::of(i - 1));
            int pads = 1;
            while (i < n && pads < 4 - held) {
                const std::uint8_t w = t[s[i++]];
                if (w == detail::kSkip) continue;
                if (w != detail::kPad) throw ValueError("Invalid base64: data inside the padding at character " + text::of(i - 1));
                ++pads;
            }
            if (pads != 4 - held) throw ValueError("Incorrect padding");
            for (; i < n; ++i)
                if (t[s[i]] != detail::kSkip) throw ValueError("Invalid base64: data after the padding at character " + text::of(i));
            group <<= 6 * (4 - held);
            put(static_cast<std::uint8_t>(group >> 16));
            if (held == 3) put(static_cast<std::uint8_t>(group >> 8));
            return written;
        }
        group = (group << 6) | v;
        if (++held == 4) {
            put(static_cast<std::uint8_t>(group >> 16));
            put(static_cast<std::uint8_t>(group >> 8));
            put(static_cast<std::uint8_t>(group));
            group = 0;
            held = 0;
        }
    }
    if (held != 0) throw ValueError("Incorrect padding");
    return written;
}

}  // namespace tarnel::base64
