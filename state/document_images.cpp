#include "state/document_images.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "utils/base64_bands.h"
#include "utils/errors.h"

namespace tarnel::document_images {

void forget_pages(const void* data, std::size_t size) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

namespace {

// Whether every character stands for itself in a JSON text: printable
// ASCII (DEL included) but the backslash. A word at a time (the compiler
// makes it a vector loop).
bool plain(const char* p, std::size_t n) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    std::uint64_t bad = 0;
    const std::size_t words = n / 8;
    for (std::size_t i = 0; i < words; ++i) {
        std::uint64_t w;
        std::memcpy(&w, p + i * 8, 8);
        const std::uint64_t backslash = w ^ (ones * '\\');
        bad |= w | ((w - ones * 0x20) & ~w) | ((backslash - ones) & ~backslash);
    }
    if (bad & highs) return false;
    for (std::size_t i = words * 8; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c < 0x20 || c >= 0x80 || c == '\\') return false;
    }
    return true;
}

struct Found {
    std::size_t piece, begin, end;  // the characters between the quotes
};

// Walks the document's structure as the parse will read it, far enough to
// find each piece's image text; stops where the text stops being JSON.
std::vector<Found> find_images(std::string_view text) {
    enum class Role { other, top, pieces, piece };
    enum class Next { other, pieces, image };  // what the value of the key just read is
    struct Frame {
        bool object;
        Role role;
        std::size_t elements = 0;  // commas met in a list: the index of its element
        bool key_next = true;      // in an object: a text now is a key
        Next next = Next::other;
        bool named = false;        // "pieces" (top) or "image" (a piece) met already
        std::size_t index = 0;     // a piece's index in "pieces"
    };
    std::vector<Found> found;
    std::vector<Frame> frames;
    const char* s = text.data();
    const std::size_t n = text.size();
    // The closing quote of the text whose characters begin at `from`.
    auto text_end = [&](std::size_t from) -> std::size_t {
        for (std::size_t p = from;;) {
            const void* q = p < n ? std::memchr(s + p, '"', n - p) : nullptr;
            if (!q) return std::string_view::npos;
            const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(q) - s);
            std::size_t escapes = 0;
            while (at - escapes > from && s[at - escapes - 1] == '\\') ++escapes;
            if (escapes % 2 == 0) return at;
            p = at + 1;
        }
    };
    for (std::size_t i = 0; i < n; ++i) {
        const char c = s[i];
        if (c == '{' || c == '[') {
            Role role = Role::other;
            if (frames.empty())
                role = c == '{' ? Role::top : Role::other;
            else if (frames.back().role == Role::pieces && c == '{')
                role = Role::piece;
            else if (frames.back().object && frames.back().next == Next::pieces && c == '[')
                role = Role::pieces;
            Frame frame{.object = c == '{', .role = role};
            if (role == Role::piece) frame.index = frames.back().elements;
            frames.push_back(frame);
        } else if (c == '}' || c == ']') {
            if (frames.empty()) break;
            frames.pop_back();
            if (frames.empty()) break;  // the document's end
        } else if (c == ',') {
            if (frames.empty()) break;
            Frame& f = frames.back();
            if (f.object) {
                f.key_next = true;
                f.next = Next::other;
            } else {
                ++f.elements;
            }
        } else if (c == ':') {
            if (!frames.empty()) frames.back().key_next = false;
        } else if (c == '"') {
            const std::size_t end = text_end(i + 1);
            if (end == std::string_view::npos || frames.empty()) break;
            Frame& f = frames.back();
            if (f.object && f.key_next) {
                const std::string_view key(s + i + 1, end - i - 1);
                if (f.role == Role::top && key == "pieces" && !f.named) {
                    f.named = true;
                    f.next = Next::pieces;
                } else if (f.role == Role::piece && key == "image" && !f.named) {
                    f.named = true;
                    f.next = Next::image;
                }
            } else if (f.object && f.next == Next::image && plain(s + i + 1, end - i - 1)) {
                found.push_back({f.index, i + 1, end});
            }
            i = end;
        }
    }
    return found;
}

}  // namespace

std::size_t Taken::original_offset(std::size_t offset) const {
    std::size_t original = offset;
    for (const auto& [at, cut] : cuts) {
        if (offset < at) break;
        original += cut;
    }
    return original;
}

Taken take_images(std::string& text) {
    Taken taken;
    const std::vector<Found> found = find_images(text);
    if (found.empty()) return taken;
    for (const Found& f : found) {
        const std::string_view b64(text.data() + f.begin, f.end - f.begin);
        Decoded image;
        image.text_size = b64.size();
        const std::size_t capacity = base64::max_decoded_size(b64.size());
        image.samples = zeroed_samples(capacity);
        try {
            image.held = base64::decode_once(b64, reinterpret_cast<std::uint8_t*>(image.samples.get()), capacity,
                                             [&](std::size_t first, std::size_t last) {
                                                 forget_pages(b64.data() + first, last - first);
                                             });
        } catch (const ValueError& e) {
            image.fault = e.what();
            image.samples.reset();
        }
        if (taken.images.size() <= f.piece) taken.images.resize(f.piece + 1);
        taken.images[f.piece] = std::move(image);
    }
    // The rest of the text closes up over the images' texts.
    std::size_t to = found.front().begin;
    for (std::size_t k = 0; k < found.size(); ++k) {
        taken.cuts.emplace_back(to, found[k].end - found[k].begin);
        const std::size_t from = found[k].end, until = k + 1 < found.size() ? found[k + 1].begin : text.size();
        std::memmove(text.data() + to, text.data() + from, until - from);
        to += until - from;
    }
    const std::size_t before = text.size();
    text.resize(to);
    forget_pages(text.data() + to, before - to);
    return taken;
}

}  // namespace tarnel::document_images
