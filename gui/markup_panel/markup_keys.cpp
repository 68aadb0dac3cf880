/*
 * Translates the panel's text keys into enum values and composes its style texts, without any
 * state. A tool key has a meaning only inside a group, so a caller first gets the Group from
 * group_of_key and then passes it to tool_of: "Synapse" with "D" gives draw_synapse. The style
 * functions receive the system name or the colour as arguments, so equal input gives equal text.
 */
#include "gui/markup_panel/markup_keys.h"

#include "platform/system_margins.h"
#include "utils/text_form.h"

namespace tarnel::markup {

std::optional<Group> group_of_key(std::string_view group_key) {
    if (group_key == "Cell") return Group::Cell;
    if (group_key == "Eval") return Group::Eval;
    if (group_key == "Synapse") return Group::Synapse;
    if (group_key == "Frequency") return Group::Frequency;
    if (group_key == "Navigate") return Group::Navigate;
    return std::nullopt;
}

std::optional<Tool> tool_of(Group group, std::string_view tool_key) {
    const bool select = tool_key == "S", draw = tool_key == "D", edit = tool_key == "E";
    switch (group) {
        case Group::Cell:
            if (select) return Tool::select_cell;
            if (draw) return Tool::draw_cell;
            if (edit) return Tool::edit_cell;
            // Leaving the switch means the group lacks the tool: "S" in Eval or "M" in Cell ends
            // at the final nullopt.
            break;
        case Group::Eval:
            if (draw) return Tool::draw_eval_region;
            if (edit) return Tool::edit_eval_region;
            break;
        case Group::Synapse:
            if (select) return Tool::select_synapse;
            if (draw) return Tool::draw_synapse;
            if (edit) return Tool::edit_synapse;
            break;
        case Group::Frequency:
            if (draw) return Tool::draw_freq_region;
            if (edit) return Tool::edit_freq_region;
            break;
        case Group::Navigate:
            if (tool_key == "M") return Tool::move;
            break;
    }
    return std::nullopt;
}

std::string group_style(bool highlighted, std::string_view product_type) {
    const std::string outer(8, ' '), inner(12, ' ');
    const std::string background = highlighted ? "darkgray" : "None";
    // The number is joined to the unit ex below, so the room for the title scales with the font.
    const std::string margin = text::of(for_system(product_type, 3, 6));
    // The QGroupBox selector keeps these rules off the buttons inside the box, which would
    // otherwise be matched by a style sheet set on their parent.
    return "\n" +
           outer + "QGroupBox {\n" +
           inner + "background-color: " + background + ";\n" +
           inner + "border: 0px solid black; \n" +
           inner + "margin-top: " + margin + "ex; /* leave space at the top for the title */\n" +
           inner + "font-size: 10px;\n" +
           inner + "border-radius: 0px; \n" +
           inner + "}\n" +
           "\n" +
           outer + "QGroupBox::title {\n" +
           inner + "subcontrol-origin: margin;\n" +
           inner + "padding: 0 3px;\n" +
           outer + "}\n" +
           outer;
}

std::pair<std::string, std::string> button_borders(int r, int g, int b) {
    // Both texts list the sides as top, right, bottom, left and must keep that order together. For
    // 228, 26, 27 the colours are black, rgb(228, 26, 27), black, black, so the 3-pixel side gets
    // the colour.
    return {"1px 3px 1px 1px",
            "black rgb(" + text::of(r) + ", " + text::of(g) + ", " + text::of(b) + ") black black "};
}

}  // namespace tarnel::markup
