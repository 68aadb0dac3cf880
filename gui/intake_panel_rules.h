#pragma once
// The import panel's rules that need no widget: row texts from base to apex,
// piece ids from paths, what the form shows of a record and reads back, and
// the whole-number entry.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/number.h"

namespace tarnel::intake {

// "(Base)" for row 0, "(Apex)" for the last row, the arrow for the row before
// the apex and a bar for every other row (i of n rows).
std::string row_prefix(std::size_t i, std::size_t n);
// The text after the last "/" (the whole text when there is none).
std::string last_path_component(std::string_view path);
// The prefix, one blank, then the file name of the path.
std::string row_text(std::size_t i, std::size_t n, std::string_view path);


// The first 8 bytes of SHA-256 of the path's UTF-8 bytes, big-endian, as a
// signed integer: equal paths give equal ids in every run.
std::int64_t piece_id_of_path(std::string_view path);
// `id`, or the next value after it (wrapping past the largest) that `taken`
// does not hold.
std::int64_t free_piece_id(std::int64_t id, const std::function<bool(std::int64_t)>& taken);

// The integral pixel-size box holds 0 to pixel_size_box_top, below them
// "Not set" (none), and, when the size it is read against is one it cannot
// show (negative, non-finite or too large), below that a place that keeps
// that size and is named by it: "Not set" is one step away from any size.
constexpr int pixel_size_box_not_set = -1;
constexpr int pixel_size_box_kept = -2;
constexpr int pixel_size_box_top = 9999;
// What the box shows of a size: the size rounded halves to even when that lies
// within the box, pixel_size_box_not_set for none, else pixel_size_box_kept.
int pixel_size_shown(const std::optional<Number>& size);
// The box's lowest value read against `own`: pixel_size_box_kept when the box
// cannot show `own`, else pixel_size_box_not_set.
int pixel_size_box_bottom(const std::optional<Number>& own);
// What the box says at a value below 0 read against `own`: the size `own` at
// pixel_size_box_kept, else "Not set".
std::string pixel_size_box_name(int value, const std::optional<Number>& own);
// The box's value read back into a record whose own size is `own` (for a
// record that mirrors a piece, the piece's size, not what earlier steps of
// the box wrote into the record). A box showing what it shows of `own` gives
// `own` back unchanged, however it was stepped meanwhile, so a size never
// set, or one the box cannot show, outlives edits of the other fields and
// steps that come back; "Not set" chosen over a size is none; any other
// value is the size typed, 0 included.
std::optional<Number> pixel_size_from_form(int value, const std::optional<Number>& own);
// Whether two pixel sizes are the same value: none as none, NaN as NaN, 288
// as 288.0.
bool same_pixel_size(const std::optional<Number>& a, const std::optional<Number>& b);
// The message after UPDATE for pieces whose evaluation region kept its tiles,
// one "file: reason" line each.
std::string kept_tiles_message(const std::vector<std::string>& failures);

// An optional sign and ASCII digits, blanks around them allowed; anything
// else (empty, a sign alone, a sign after a digit, out of range) is no number.
std::optional<int> whole_number_of(std::string_view text);

}  // namespace tarnel::intake
