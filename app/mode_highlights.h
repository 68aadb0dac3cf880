#pragma once
// Which tool-panel group and tool show a canvas mode: the group key and the
// tool key ("" where the mode has no tool button of its own).
#include <optional>
#include <string_view>

struct ModeHighlight {
    const char* group;
    const char* tool;
    bool operator==(const ModeHighlight& other) const {
        return std::string_view(group) == other.group && std::string_view(tool) == other.tool;
    }
};

// The canvas's mode text ("DRAW SYNAPSE MODE", …); none for any other text.
std::optional<ModeHighlight> highlight_of_mode(std::string_view mode);
