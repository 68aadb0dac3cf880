#pragma once
// What the two render settings panels decide, without widgets: the style
// record that the style panel starts from and emits, with its keys in a fixed
// order; the checks of a record given to that panel and what its controls
// then show; and the state (plain, warning, error) that the hint panel's
// choice of layers puts it in.
#include <string>
#include <variant>

#include "utils/ordered_map.h"

namespace tarnel::palette {

// A colour text, or a whole number (a stroke or a transparency).
using StyleValue = std::variant<std::string, int>;
// The render style record in the panel's form: its keys keep the order in
// which they were put in, the order a record written out whole shows.
using StyleRecord = tarnel::OrderedMap<std::string, StyleValue>;

// The record the panel starts from: 14 keys, "cell_transparency" among them,
// the transparencies in percent.
StyleRecord default_style();

// What the panel's controls show.
struct StyleControls {
    std::string ihc_color, ohc_color;  // colour texts of the two swatches
    int ihc_stroke = 1, ohc_stroke = 1;
    int ihc_percent = 50, ohc_percent = 50;  // the ALPHA spin boxes
    bool operator==(const StyleControls&) const = default;
};

// The record the panel emits: 13 keys, "ihc_color", "ohc_color",
// "ohc_stroke", "ihc_stroke", "ihc_transparency", "ohc_transparency" (alpha
// 0..255), then the fixed looks of the evaluation region and the frequency
// path, in that order.
StyleRecord emitted_style(const StyleControls& controls);

// The checks of a record given to the panel, in this order: KeyError naming
// the first of the six keys the panel shows that the record lacks, TypeError
// for a stroke or transparency that is not a whole number, ValueError for a
// colour that is not a readable colour text.
void check_style_record(const StyleRecord& record);

// What the controls show for a checked record. A record in the default form
// (holding "cell_transparency") holds percent, any other alpha.
StyleControls shown_controls(const StyleRecord& record);

}  // namespace tarnel::palette

namespace tarnel::overlay {

enum class HintState { Plain, Warning, Error };

// Box or diagnostics with every other layer is plain; no region layer and not
// both box and diagnostics is an error; anything else a warning.
HintState hint_state(bool box, bool diagnostic, bool eval_region, bool freq_region, bool synapse);

}  // namespace tarnel::overlay
