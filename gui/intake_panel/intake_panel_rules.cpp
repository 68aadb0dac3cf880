/*
 * Computes the texts, ids and numbers the import panel shows, and reads typed values back, without
 * keeping any state. The pixel-size functions all rest on pixel_size_shown: the box's lowest
 * value, its special name and the value read back are each worked out from what it gives for the
 * record's own size. They therefore agree only when they are called with the same own size.
 */
#include "gui/intake_panel_rules.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "utils/rounding.h"
#include "utils/text_form.h"

namespace tarnel::intake {

// The order of the tests decides short lists: a single row is the base, and two rows are base and
// apex with no arrow. Four rows give base, bar, arrow, apex.
std::string row_prefix(std::size_t i, std::size_t n) {
    if (i == 0) return "(Base)";
    if (i + 1 == n) return "(Apex)";
    if (i + 2 == n) return "  \u2193   ";
    return "  \u2502   ";
}

std::string last_path_component(std::string_view path) {
    const auto slash = path.rfind('/');
    // "a/b.png" gives "b.png"; a path that ends in a slash gives an empty name.
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string row_text(std::size_t i, std::size_t n, std::string_view path) {
    return row_prefix(i, n) + " " + last_path_component(path);
}

std::int64_t piece_id_of_path(std::string_view path) {
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(path.data(), static_cast<qsizetype>(path.size())),
                                 QCryptographicHash::Sha256);
    std::uint64_t value = 0;
    // Each byte goes through uint8_t because a signed char of 0x80 or more would be sign-extended
    // and overwrite the higher bits.
    for (int i = 0; i < 8; ++i) value = (value << 8) | static_cast<std::uint8_t>(digest[i]);
    return static_cast<std::int64_t>(value);
}

std::int64_t free_piece_id(std::int64_t id, const std::function<bool(std::int64_t)>& taken) {
    // The search ends only when taken returns false, so the predicate must leave some value free.
    auto candidate = static_cast<std::uint64_t>(id);
    while (taken(static_cast<std::int64_t>(candidate))) ++candidate;  // unsigned: wraps
    return static_cast<std::int64_t>(candidate);
}

int pixel_size_shown(const std::optional<Number>& size) {
    if (!size) return pixel_size_box_not_set;
    // Halves go to the even neighbour: 2.5 shows 2 and 3.5 shows 4. 9999.5 rounds to 10000 and so
    // counts as a size the box cannot show.
    const double rounded = size->is_integer() ? static_cast<double>(size->integer()) : round_half_even(size->as_double());
    // NaN fails both comparisons.
    if (!(rounded >= 0.0 && rounded <= pixel_size_box_top)) return pixel_size_box_kept;
    return static_cast<int>(rounded);
}

int pixel_size_box_bottom(const std::optional<Number>& own) {
    return pixel_size_shown(own) == pixel_size_box_kept ? pixel_size_box_kept : pixel_size_box_not_set;
}

std::string pixel_size_box_name(int value, const std::optional<Number>& own) {
    // Reading *own is sound here because pixel_size_shown gives the kept value only for a size
    // that is set.
    if (value == pixel_size_box_kept && pixel_size_shown(own) == pixel_size_box_kept) return text::of(*own);
    return "Not set";
}

std::optional<Number> pixel_size_from_form(int value, const std::optional<Number>& own) {
    // Tested before the negative values, since the kept place is negative too. An own size of
    // 287.6 shows 288: reading 288 returns 287.6, while 300 returns 300.
    if (value == pixel_size_shown(own)) return own;
    if (value < 0) return std::nullopt;
    return Number(static_cast<std::int64_t>(value));
}

bool same_pixel_size(const std::optional<Number>& a, const std::optional<Number>& b) {
    if (!a || !b) return !a && !b;
    // NaN is unequal to itself, so two NaN sizes need the second test.
    return *a == *b || (std::isnan(a->as_double()) && std::isnan(b->as_double()));
}

std::string kept_tiles_message(const std::vector<std::string>& failures) {
    std::string text = failures.size() == 1
                           ? "This piece keeps the tiles of its evaluation region, which its pixel size cannot tile:"
                           : "These pieces keep the tiles of their evaluation regions, which their pixel sizes cannot tile:";
    for (const std::string& failure : failures) text += "\n" + failure;
    return text;
}

std::optional<int> whole_number_of(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Checked before from_chars, which would accept a minus of its own and let "+-5" through.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    const long long value = negative ? -magnitude : magnitude;
    // Tested after the sign is applied, so -2147483648 is accepted and 2147483648 is not.
    if (value < INT_MIN || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace tarnel::intake
