/*
 * Turns text files of named number lists into Case objects and compares computed vectors with
 * them. A test gets names from case_names, passes each to load with the same group, looks up
 * inputs and expected values by key, and gives its result and the expectation to close. Nothing is
 * cached, so each load reads its file again.
 */
#pragma once
// Reads the reference vectors under tests/data/abr/<group> (the filters under
// "dsp", the analysis under "analysis"): one line per quantity, a key
// followed by its values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace abr_golden {

// Without TARNEL_TEST_DATA the path is relative, so it resolves only from a working directory that
// holds tests/data.
inline std::filesystem::path dir(const std::string& group = "dsp") {
    const char* root = std::getenv("TARNEL_TEST_DATA");
    return std::filesystem::path(root ? root : "tests/data") / "abr" / group;
}

// Names of the cases of a group, those starting with prefix only.
inline std::vector<std::string> case_names(const std::string& group = "dsp",
                                           const std::string& prefix = "") {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir(group)))
        if (e.path().extension() == ".txt" && e.path().stem().string().rfind(prefix, 0) == 0)
            names.push_back(e.path().stem().string());
    // Directory iteration has no set order; sorting makes runs repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

struct Case {
    std::map<std::string, std::vector<double>> v;
    // at() throws std::out_of_range on a missing key, so a misspelt one cannot pass as an empty
    // vector.
    const std::vector<double>& operator[](const std::string& key) const { return v.at(key); }
    bool has(const std::string& key) const { return v.count(key) > 0; }
    double scalar(const std::string& key) const { return v.at(key).at(0); }
    int order() const { return static_cast<int>(v.at("order").at(0)); }
    double lower() const { return v.at("lower").at(0); }
    double upper() const { return v.at("upper").at(0); }
    double fs() const { return v.at("fs").at(0); }
};

inline Case load(const std::string& name, const std::string& group = "dsp") {
    std::ifstream in(dir(group) / (name + ".txt"));
    Case c;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key, word;
        words >> key;
        // A key without values still gets an entry, and a repeated key appends to its earlier
        // list.
        auto& values = c.v[key];
        while (words >> word) values.push_back(std::strtod(word.c_str(), nullptr));
    }
    return c;
}

// |got - want| <= rel * max|want| everywhere, with the same length.
inline ::testing::AssertionResult close(const std::vector<double>& got,
                                        const std::vector<double>& want, double rel = 1e-9) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << "length " << got.size() << " != " << want.size();
    double scale = 0.0;
    for (double w : want) scale = std::max(scale, std::fabs(w));
    for (size_t i = 0; i < got.size(); ++i) {
        // The negated <= makes a NaN on either side fail. If want is all zeros, scale is 0 and
        // only exact equality passes.
        if (!(std::fabs(got[i] - want[i]) <= rel * scale))
            return ::testing::AssertionFailure()
                   << "element " << i << ": " << got[i] << " != " << want[i] << " (scale " << scale << ")";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace abr_golden
