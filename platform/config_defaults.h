#pragma once
// The configuration tree: dotted keys ("EVAL.CELL_THRESHOLD", "TRAIN.OPTIMIZER")
// mapped to typed values. A missing key raises KeyError naming it; a value of
// another kind than asked raises TypeError naming the key.
#include <map>
#include <string>
#include <variant>

#include "utils/number.h"

namespace tarnel::config {

using Value = std::variant<bool, tarnel::Number, std::string>;

class ConfigTree {
public:
    void set(const std::string& key, Value value);
    bool contains(const std::string& key) const;
    const Value& at(const std::string& key) const;

    bool flag(const std::string& key) const;
    double number(const std::string& key) const;
    // An integral number; TypeError for a real one.
    std::int64_t integer(const std::string& key) const;
    const std::string& text(const std::string& key) const;

private:
    std::map<std::string, Value> _values;
};

// A new tree holding the defaults the panels read.
ConfigTree get_cfg_defaults();

}  // namespace tarnel::config
