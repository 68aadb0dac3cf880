/*
 * Finds the tool-panel group and tool for a canvas mode by searching a small fixed table.
 */
#include "app/mode_highlights.h"

std::optional<ModeHighlight> highlight_of_mode(std::string_view mode) {
    struct Entry {
        const char* mode;
        ModeHighlight highlight;
    };
    static constexpr Entry table[] = {
        {"MOVE MODE", {"Navigate", "M"}},
        {"SELECT CELL MODE", {"Cell", "S"}},
        {"ANNOTATE CELL BBOX MODE", {"Cell", "D"}},
        {"EDIT CELL BBOX MODE", {"Cell", "E"}},
        {"SELECT SYNAPSE MODE", {"Synapse", "S"}},
        {"DRAW SYNAPSE MODE", {"Synapse", "D"}},
        {"EDIT SYNAPSE MODE", {"Synapse", "E"}},
        {"DRAW EVAL REGION MODE", {"Eval", "D"}},
        {"EDIT EVAL REGION MODE", {"Eval", "E"}},
        {"LIVE EVAL MODE", {"Eval", ""}},  // no button: every tool is cleared
        {"DRAW FREQ PATH MODE", {"Frequency", "D"}},
        {"EDIT FREQ PATH MODE", {"Frequency", "E"}},
    };
    // The match is exact, case and spaces included: "EDIT SYNAPSE MODE" gives Synapse and E, while
    // "edit synapse mode" falls through to nullopt. The returned pointers refer to string
    // literals, so they stay valid.
    for (const Entry& entry : table)
        if (mode == entry.mode) return entry.highlight;
    return std::nullopt;
}
