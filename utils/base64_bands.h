#pragma once
// Base64 of large buffers split into at most four bands, run on the calling
// thread and idle threads of the shared pool (tarnel::side_by_side), all
// ended before the call returns: a saved document embeds images of hundreds
// of megabytes. The results are those of encode and decode.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "utils/base64.h"
#include "utils/parallel_rows.h"

namespace tarnel::base64 {

// Groups of four characters in a band; below two bands' worth a hand-over
// costs more than it saves.
inline constexpr std::size_t kBandGroups = std::size_t{1} << 20;

// Groups of a text read once (decode_once) taken at a time: its pages can go
// back to the system long before the whole text is read.
inline constexpr std::size_t kChunkGroups = std::size_t{16} << 20;

namespace detail {

// Calls part(first, last) on [0, groups) in at most four bands (and at most
// one per usable core). part must not throw.
template <class Part>
void in_bands(std::size_t groups, std::size_t band_groups, const Part& part) {
    constexpr std::size_t kMaxBands = 4;
    const std::size_t bands = std::min({kMaxBands, groups / std::max<std::size_t>(band_groups, 1),
                                        static_cast<std::size_t>(usable_cores())});
    if (bands < 2) {
        part(std::size_t{0}, groups);
        return;
    }
    const std::size_t step = (groups + bands - 1) / bands;
    side_by_side((groups + step - 1) / step,
                 [&](std::size_t k) { part(k * step, std::min(groups, (k + 1) * step)); });
}

// Decodes the groups [first, last) of `text` into out[first * 3 ..), in bands;
// false (with some of them written) when one of them holds anything but
// alphabet characters.
inline bool decode_clean_groups(std::string_view text, std::size_t first, std::size_t last, std::uint8_t* out,
                                std::size_t band_groups) {
    const auto& t = table.v;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::atomic<bool> clean{true};  // every band held only alphabet groups
    in_bands(last - first, band_groups, [&](std::size_t from, std::size_t to) {
        const unsigned char* in = s + (first + from) * 4;
        std::uint8_t* bytes_out = out + (first + from) * 3;
        const std::size_t chars = (to - from) * 4, bytes = (to - from) * 3;
        std::size_t i = 0, written = 0;
        // The band's last group is stored byte by byte: a four-byte store would reach the next band.
        decode_groups(in, chars, i, bytes_out, bytes, written);
        for (; i < chars; i += 4, written += 3) {
            const std::uint8_t a = t[in[i]], b = t[in[i + 1]], c = t[in[i + 2]], d = t[in[i + 3]];
            if ((a | b | c | d) & 0xC0) {
                clean = false;
                return;
            }
            const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
            bytes_out[written] = static_cast<std::uint8_t>(v >> 16);
            bytes_out[written + 1] = static_cast<std::uint8_t>(v >> 8);
            bytes_out[written + 2] = static_cast<std::uint8_t>(v);
        }
    });
    return clean;
}

}  // namespace detail

// encode(in, n, out), in bands.
inline void encode_in_bands(const std::uint8_t* in, std::size_t n, char* out,
                            std::size_t band_groups = kBandGroups) {
    const std::size_t whole = n / 3;
    detail::in_bands(whole, band_groups, [&](std::size_t first, std::size_t last) {
        encode(in + first * 3, (last - first) * 3, out + first * 4);
    });
    encode(in + whole * 3, n - whole * 3, out + whole * 4);
}

// decode(text, out, capacity) for a text read once from start to end: its
// groups before the last are taken `chunk_groups` at a time, each chunk
// decoded in bands, and read(first, last) is told of the characters
// [first, last) once they will not be read again (so their pages can be
// given back). From the first chunk that holds anything but alphabet
// characters (blanks, misplaced padding, faults) on, decode itself reads the
// rest, so results and messages are decode's.
template <class Read>
std::size_t decode_once(std::string_view text, std::uint8_t* out, std::size_t capacity, const Read& read,
                        std::size_t chunk_groups = kChunkGroups, std::size_t band_groups = kBandGroups) {
    const std::size_t body = text.empty() ? 0 : (text.size() - 1) / 4;  // groups before the last
    std::size_t done = 0;                                               // groups decoded and read
    while (done < body) {
        const std::size_t last = done + std::clamp<std::size_t>(chunk_groups, 1, body - done);
        if (last * 3 > capacity || !detail::decode_clean_groups(text, done, last, out, band_groups)) break;
        read(done * 4, last * 4);
        done = last;
    }
    return done * 3 + decode(text, out + done * 3, capacity - done * 3, done * 4);
}

// decode(text, out, capacity), in bands.
inline std::size_t decode_in_bands(std::string_view text, std::uint8_t* out, std::size_t capacity,
                                   std::size_t band_groups = kBandGroups) {
    return decode_once(
        text, out, capacity, [](std::size_t, std::size_t) {}, SIZE_MAX, band_groups);
}

}  // namespace tarnel::base64
