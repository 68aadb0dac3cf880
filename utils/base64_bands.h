#pragma once
// Base64 of large buffers split into at most four bands, three of them on
// threads of their own (std::async), joined before the call returns: a saved
// document embeds images of hundreds of megabytes. The results are those of
// encode and decode.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>
#include <string_view>
#include <vector>

#include "utils/base64.h"
#include "utils/errors.h"

namespace tarnel::base64 {

// Groups of four characters in a band; below two bands' worth a thread
// costs more than it saves.
inline constexpr std::size_t kBandGroups = std::size_t{1} << 20;

namespace detail {

// Calls part(first, last) on [0, groups) in at most four bands.
template <class Part>
void in_bands(std::size_t groups, std::size_t band_groups, const Part& part) {
    constexpr std::size_t kMaxBands = 4;
    const std::size_t bands = std::min(kMaxBands, groups / std::max<std::size_t>(band_groups, 1));
    if (bands < 2) {
        part(std::size_t{0}, groups);
        return;
    }
    const std::size_t step = (groups + bands - 1) / bands;
    std::vector<std::future<void>> running;  // each future's destructor waits for its band
    for (std::size_t at = step; at < groups; at += step)
        running.push_back(std::async(std::launch::async, [&part, at, last = std::min(groups, at + step)] {
            part(at, last);
        }));
    part(std::size_t{0}, std::min(step, groups));
    for (auto& band : running) band.get();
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

// decode(text, out, capacity), in bands: the text's groups before its last
// are decoded side by side when all of them are alphabet characters; any
// other text (blanks, misplaced padding, faults) is read by decode itself,
// so results and messages are decode's.
inline std::size_t decode_in_bands(std::string_view text, std::uint8_t* out, std::size_t capacity,
                                   std::size_t band_groups = kBandGroups) {
    const std::size_t body = text.empty() ? 0 : (text.size() - 1) / 4;  // groups before the last
    if (body / 2 < band_groups || body * 3 > capacity) return decode(text, out, capacity);
    const auto& t = detail::table.v;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::atomic<bool> clean{true};  // every band held only alphabet groups
    detail::in_bands(body, band_groups, [&](std::size_t first, std::size_t last) {
        const unsigned char* in = s + first * 4;
        std::uint8_t* to = out + first * 3;
        const std::size_t chars = (last - first) * 4, bytes = (last - first) * 3;
        std::size_t i = 0, written = 0;
        // The band's last group is stored byte by byte: a four-byte store would reach the next band.
        detail::decode_groups(in, chars, i, to, bytes, written);
        for (; i < chars; i += 4, written += 3) {
            const std::uint8_t a = t[in[i]], b = t[in[i + 1]], c = t[in[i + 2]], d = t[in[i + 3]];
            if ((a | b | c | d) & 0xC0) {
                clean = false;
                return;
            }
            const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
            to[written] = static_cast<std::uint8_t>(v >> 16);
            to[written + 1] = static_cast<std::uint8_t>(v >> 8);
            to[written + 2] = static_cast<std::uint8_t>(v);
        }
    });
    if (!clean) return decode(text, out, capacity);
    try {
        return body * 3 + decode(text.substr(body * 4), out + body * 3, capacity - body * 3);
    } catch (const ValueError&) {
        return decode(text, out, capacity);  // which names the character where the whole text fails
    }
}

}  // namespace tarnel::base64
