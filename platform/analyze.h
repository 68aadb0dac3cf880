#pragma once
// Best frequencies of hair cells from where they sit along the cochlea.
//
// The pieces of a cochlea, ordered from base to apex by their relative order,
// are taken to cover the cochlea end to end, each along its drawn frequency
// path (which runs from the piece's basal to its apical end). A cell's place
// is the path point nearest to the centre of its box; its fractional distance
// x from the apex (0 at the apex, 1 at the base) gives the frequency through
// the mouse frequency-place map f = A × (10^(B × x) − K), in kilohertz.
// Path lengths of different pieces are compared in nanometres, so with more
// than one piece every piece needs its pixel size.
#include <memory>
#include <string>
#include <utility>

class Cell;
class Cochlea;

namespace tarnel::analyze {

// (true, "") when every cell of the cochlea can be given a frequency;
// otherwise (false, why not): sentences on lines of their own, each piece
// named as the lists of pieces name it (its file's name) with everything it
// lacks, then what every piece needs. Never throws.
std::pair<bool, std::string> assert_validity(const std::shared_ptr<Cochlea>& cochlea);

// Sets the cell's `frequency` (kHz). The cell must belong to a piece of a
// cochlea that passes assert_validity; ValueError with the reason otherwise.
void assign_frequency(const std::shared_ptr<Cell>& cell);

}  // namespace tarnel::analyze
