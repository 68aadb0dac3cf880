#pragma once
// What the cell editor shows of a cell, as plain text.
#include <array>
#include <string>

class Cell;

struct CellFormTexts {
    std::string id_line;                    // "Cell ID: 17"
    std::array<std::string, 4> box_lines;   // "X0: 104.00", "Y0: …", "X1: …", "Y1: …"
};

// Reads the cell's id and box once. A box that is not four finite numbers
// raises ValueError: such a cell has no coordinates to show.
CellFormTexts cell_form_texts(const Cell& cell);
