/*
 * Turns a cell's id and box into display strings, after checking that the box is four finite
 * numbers.
 */
#include "gui/cell_form/cell_form_text.h"

#include <cmath>
#include <iterator>
#include <vector>

#include "state/cell.h"
#include "utils/errors.h"
#include "utils/text_form.h"

CellFormTexts cell_form_texts(const Cell& cell) {
    const auto& box = cell.bbox;
    std::vector<double> values;
    for (std::size_t i = 0; i < std::size(box); ++i) values.push_back(box[i]);
    // The size test seeds the flag and the loop can only clear it, so past the throw values[0] to
    // values[3] exist and are finite.
    bool finite = values.size() == 4;
    for (double v : values) finite = finite && std::isfinite(v);
    if (!finite)
        throw tarnel::ValueError(cell.text_form() + " has no box of four finite numbers: " + tarnel::text::of(values));

    static const char* const names[4] = {"X0", "Y0", "X1", "Y1"};
    CellFormTexts texts;
    texts.id_line = "Cell ID: " + tarnel::text::of(cell.id);
    // Same order as the names, two decimals each: a first value of 104 gives "X0: 104.00".
    for (std::size_t i = 0; i < 4; ++i) texts.box_lines[i] = std::string(names[i]) + ": " + tarnel::text::fixed(values[i], 2);
    return texts;
}
