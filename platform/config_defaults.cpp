/*
 * Keeps configuration values in one flat map under their full dotted key and hands them out by
 * kind. The typed getters share one helper, which first looks the key up and then asks the variant
 * for the wanted type. get_cfg_defaults fills a new tree on each call, so changes to one tree do
 * not reach another.
 */
#include "platform/config_defaults.h"

#include "utils/errors.h"

namespace tarnel::config {

namespace {
// The result refers to the value inside the tree, so it must not be used after that key is set
// again or the tree is gone. `kind` only completes the error message.
template <typename T>
const T& as(const ConfigTree& tree, const std::string& key, const char* kind) {
    const Value& value = tree.at(key);
    if (const T* v = std::get_if<T>(&value)) return *v;
    throw TypeError(key + " must be " + kind);
}
}  // namespace

// Adds the key or replaces its value, also by one of another kind; a getter for the former kind
// then throws.
void ConfigTree::set(const std::string& key, Value value) { _values[key] = std::move(value); }

bool ConfigTree::contains(const std::string& key) const { return _values.count(key) != 0; }

const Value& ConfigTree::at(const std::string& key) const {
    const auto it = _values.find(key);
    if (it == _values.end()) throw KeyError(key);
    return it->second;
}

bool ConfigTree::flag(const std::string& key) const { return as<bool>(*this, key, "a flag"); }

double ConfigTree::number(const std::string& key) const {
    return as<tarnel::Number>(*this, key, "a number").as_double();
}

std::int64_t ConfigTree::integer(const std::string& key) const {
    const tarnel::Number& n = as<tarnel::Number>(*this, key, "an integer");
    // The helper has only established that the value is a number; a real one is refused here, not
    // rounded.
    if (!n.is_integer()) throw TypeError(key + " must be an integer");
    return n.integer();
}

const std::string& ConfigTree::text(const std::string& key) const { return as<std::string>(*this, key, "a text"); }

ConfigTree get_cfg_defaults() {
    ConfigTree cfg;
    // Detection thresholds as a new piece starts with them.
    cfg.set("EVAL.CELL_THRESHOLD", tarnel::Number(0.5));
    cfg.set("EVAL.NMS_THRESHOLD", tarnel::Number(0.5));
    cfg.set("EVAL.USE_RED", true);
    cfg.set("EVAL.USE_GREEN", true);
    cfg.set("EVAL.USE_BLUE", true);
    cfg.set("EVAL.LIVE_UPDATE", false);
    cfg.set("EVAL.QUICK_EVAL", false);
    // Training: the names are those the training panel offers.
    cfg.set("TRAIN.LEARNING_RATE", tarnel::Number(0.0001));
    cfg.set("TRAIN.WEIGHT_DECAY", tarnel::Number(0.0001));
    cfg.set("TRAIN.OPTIMIZER", std::string("AdamW"));
    cfg.set("TRAIN.SCHEDULER", std::string("cosine_annealing"));
    cfg.set("TRAIN.N_EPOCHS", tarnel::Number(500));
    cfg.set("TRAIN.MIXED_PRECISION", true);
    cfg.set("TRAIN.SAVE_PATH", std::string("trained_model.tarnelmdl"));
    cfg.set("TRAIN.TARGET", std::string("cells"));
    return cfg;
}

}  // namespace tarnel::config
