#pragma once
// The cell card's texts, without widgets: the two lines of one cell, the type
// toggle's next text and the style sheets of its buttons.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnel::cell_card {

// "ID: 0007 | SCORE: 0.88 | FREQ: NOTSET | TYPE:" (the type stands on the toggle).
std::string cell_line(std::int64_t id, double score, std::optional<double> frequency);

// "BOX [x0, y0, x1, y1]: [0012, 0340, 0056, -003]", each value truncated toward
// zero. ValueError unless the box holds four finite values within 64-bit integers.
std::string box_line(std::span<const double> box);

// The toggle's text after a click: OHC and IHC swap; otherwise "NONE" with no
// cell, "MULT" with several, and the text unchanged with one.
std::string toggle_after_click(std::string_view text, std::size_t cells);

// A button filled with r, g, b, a and black or white text by the common rule.
std::string button_sheet(int r, int g, int b, int a);
// A white button before any colour is given (no text colour of its own).
std::string plain_button_sheet();

}  // namespace tarnel::cell_card
