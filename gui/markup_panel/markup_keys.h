#pragma once
// What the tool panel's look and keys come down to, without widgets: the
// groups and tools named by their keys, the style text of a group box and
// the border texts of a group-coloured button.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarnel::markup {

// The groups in the order a group key is looked up.
enum class Group { Cell, Eval, Synapse, Frequency, Navigate };

// The tools a key can highlight; CLEAR, SWITCH, ZOOM and RESET have no key.
enum class Tool {
    move,
    select_cell, draw_cell, edit_cell,
    draw_eval_region, edit_eval_region,
    select_synapse, draw_synapse, edit_synapse,
    draw_freq_region, edit_freq_region,
};

// "Cell", "Eval", "Synapse", "Frequency" or "Navigate", exactly; none for any other text.
std::optional<Group> group_of_key(std::string_view group_key);
// The tool of a tool key ("S", "D", "E", "M") within a group; none where the group has no such tool.
std::optional<Tool> tool_of(Group group, std::string_view tool_key);

// The style sheet of a group box: dark grey when highlighted, no background
// of its own otherwise; the title's margin is smaller on macOS.
std::string group_style(bool highlighted, std::string_view product_type);

// (width text, colour text) of a button with a 3-pixel stripe of the colour
// r, g, b along its right edge and black lines elsewhere.
std::pair<std::string, std::string> button_borders(int r, int g, int b);

}  // namespace tarnel::markup
