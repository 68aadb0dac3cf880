/*
 * Builds the strings a cell card shows, each from its arguments alone, with no state kept between
 * calls. Two functions format a cell's numbers at fixed widths and one picks the toggle's next
 * text. The two button functions choose a background and an optional text colour and leave the
 * rest of the style sheet to one shared builder, so border, font and pressed look stay the same
 * for both.
 */
#include "gui/cell_card/cell_card_texts.h"

#include "utils/errors.h"
#include "utils/rounding.h"
#include "utils/text_form.h"
#include "widgets/tapper.h"

namespace tarnel::cell_card {
namespace {

// One sheet for every button of the card: the face, then the pressed state.
std::string sheet(const std::string& background, std::optional<std::string> text_color) {
    std::string out = "QPushButton {\n";
    out += "    background-color: " + background + ";\n";
    // Without a text colour the whole property is left out, so the sheet does not override the
    // colour.
    if (text_color) out += "    color: " + *text_color + ";\n";
    out += "    border-style: outset;\n"
           "    border-width: 1px;\n"
           "    border-color: black;\n"
           "    margin: 1px;\n"
           "    padding: 1px;\n"
           "    font-size: 10pt;\n"
           "    font: bold;\n"
           "}\n"
           "QPushButton:pressed {\n"
           "    background-color: grey;\n"
           "    border-style: outset;\n"
           "    border-width: 1px;\n"
           "    border-color: black;\n"
           "    margin: 1px;\n"
           "    padding: 2px;\n"
           "}\n";
    return out;
}

}  // namespace

std::string cell_line(std::int64_t id, double score, std::optional<double> frequency) {
    const std::string freq = frequency ? text::fixed(*frequency, 2) : "NOTSET";
    return "ID: " + text::zero_padded(id, 4) + " | SCORE: " + text::fixed(score, 2) + " | FREQ: " + freq + " | TYPE:";
}

std::string box_line(std::span<const double> box) {
    // Checked before the loop, which indexes 0 to 3 without a test of its own.
    if (box.size() != 4)
        throw ValueError("a cell's box holds four values, not " + text::of(box.size()));
    std::string values;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i) values += ", ";
        // The fraction is dropped before padding: 12.9 gives "0012", and -3.7 gives "-003", where
        // the sign takes one of the four places.
        values += text::zero_padded(truncate_to_int64(box[i]), 4);
    }
    return "BOX [x0, y0, x1, y1]: [" + values + "]";
}

std::string toggle_after_click(std::string_view text, std::size_t cells) {
    // The swap is tested before the cell count, so "OHC" becomes "IHC" even with no cell or
    // several.
    if (text == "OHC") return "IHC";
    if (text == "IHC") return "OHC";
    if (cells == 0) return "NONE";
    if (cells > 1) return "MULT";
    return std::string(text);
}

std::string button_sheet(int r, int g, int b, int a) {
    const std::string color = "rgba(" + text::of(r) + "," + text::of(g) + "," + text::of(b) + "," + text::of(a) + ")";
    // Only r, g and b decide between black and white text; the alpha value has no part in it.
    return sheet(color, TPushButton::is_black_text_visible(r, g, b) ? "black" : "white");
}

std::string plain_button_sheet() { return sheet("white", std::nullopt); }

}  // namespace tarnel::cell_card
