#pragma once
// Placeholder for saving and restoring the state of the user interface. It
// holds nothing; loading and saving are not implemented.
#include <string>

class GUIState {
public:
    GUIState() = default;
    void load(const std::string& path);
    void save();
};
