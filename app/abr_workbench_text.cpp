/*
 * Turns errors and state of the ABR workbench into sentences for the user, with no state of its
 * own. Reader messages lose their path and are matched against known texts; analysis messages are
 * matched the same way, and whatever is unknown passes through as it came. The label under Store
 * is put together from three independent parts, each of which returns an empty string when it has
 * nothing to say. The report after Store hands over to the failure text as soon as a failure
 * reason is set.
 */
#include "app/abr_workbench_text.h"

#include <map>

#include "state/abr_waveform.h"

namespace tarnel::abr_text {

namespace {

// substr clamps its count to the length of s, so an s shorter than the prefix compares unequal
// instead of reading past its end.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The reader names its file first ("<path>: …", "<path> is …"); the row
// names it already.
std::string without_path(const std::string& path, std::string_view message) {
    // An empty path is skipped, since it would match any message that merely begins with ": " or a
    // space. The 2 is the length of ": ".
    if (!path.empty() && starts_with(message, path + ": ")) return std::string(message.substr(path.size() + 2));
    if (!path.empty() && starts_with(message, path + " ")) return std::string(message.substr(path.size() + 1));
    return std::string(message);
}

}  // namespace

// The tests run from the most specific text to the most general, all on the message without its
// path. The kind matters only for KeyError, whose message is a bare name and no sentence.
std::string read_failure(const std::string& path, std::string_view kind, std::string_view message) {
    const std::string m = without_path(path, message);
    if (m == "is not an HDF5 file") return "not an HDF5 file";
    // Here the path stands inside the message, so without_path left it alone. "cannot read " has
    // 12 characters; cutting 12 plus the path's length keeps what follows: "cannot read a.h5:
    // denied" becomes "the file cannot be read: denied".
    if (starts_with(m, "cannot read " + path)) return "the file cannot be read" + m.substr(12 + path.size());
    if (kind == "KeyError" && !m.empty()) {
        // The HDF5 reader names the node, attribute or field it missed.
        static const std::map<std::string, std::string> missing = {
            {"waveforms", "the file has no 'waveforms' dataset"},
            {"trial_log", "the file has no 'trial_log' dataset"},
            {"fs", "the 'waveforms' dataset has no 'fs' attribute (its sampling rate)"},
            {"level", "the 'trial_log' records have no 'level' field"},
            {"frequency", "the 'trial_log' records have no 'frequency' field"},
        };
        const auto it = missing.find(m);
        // A name outside the table is still reported, in quotes: "foo" gives "the file has no
        // 'foo'".
        return it != missing.end() ? it->second : "the file has no '" + m + "'";
    }
    if (m.empty()) return "it could not be read, and the reader gave no reason";
    return m;
}

// Known messages are replaced, others returned unchanged. The peaks case must be tested before the
// general empty one, because its RuntimeError carries no message and would otherwise end as "the
// analysis gave no reason".
std::string analysis_reason(Step step, std::string_view kind, std::string_view message) {
    std::string reason(message);
    // The analysis keeps the reference routines' messages; these are the
    // ones short or flat traces meet.
    if (step == Step::peaks && kind == "RuntimeError" && message.empty())
        reason = "a peak of the quietest level comes before 1 ms";
    else if (message == "attempt to get argmax of an empty sequence")
        reason = "a trace has no peak to choose from";
    else if (starts_with(message, "The length of the input vector x must be greater than padlen"))
        reason = "the traces are too short for the band-pass filter";
    else if (message == "zero-size array has no minimum or maximum")
        reason = "the traces are too short to compare";
    else if (reason.empty())
        reason = "the analysis gave no reason";
    return reason;
}

std::string step_note(Step step, const std::string& reason) {
    const char* what = step == Step::peaks     ? "no peaks guessed: "
                       : step == Step::notches ? "no notches guessed: "
                                               : "no threshold estimated: ";
    return what + reason;
}

// Any case other than "D" and "C", an empty one included, gets the last sentence.
std::string absent_estimate_reason(std::string_view estimate_case) {
    if (estimate_case == "D") return "no level shows a response (the traces correlate at 0.35 or less, and no curve fits them)";
    if (estimate_case == "C") return "no curve fits the traces' correlations well enough to place a threshold";
    return "the fitted correlation curve reaches 0.35 at no level from 1 to 100 dB";
}

// Returns at the first thing that is missing. When Store is off it stays silent, because
// store_holds gives the reason and asking for a threshold would help nobody. With a known
// no_estimate the result is two lines, the reason first.
std::string store_needs(const StoreState& state) {
    if (state.off != StoreOff::no) return "";
    if (!state.shown) return "Store keeps the shown experiment: open recordings first.";
    if (state.threshold_set) return "";
    const std::string why = state.no_estimate.empty() ? "" : "No threshold was estimated: " + state.no_estimate + ".\n";
    return why + "Store needs a threshold: choose a level, All above or No response under Threshold.";
}

// A Store under way hides the previous report; before the first one the report is empty and adds
// no line.
std::string store_activity(const StoreState& state) {
    if (state.storing) return "Storing\u2026";
    return state.last_report;
}

// Being off outranks opening, and opening outranks the count. Absent entries give no text, which
// differs from a count of 0, an open store with nothing in it.
std::string store_holds(const StoreState& state) {
    switch (state.off) {
        case StoreOff::store_file:
            return "Store is off: the store file could not be read or set aside, so it is left as it was.";
        case StoreOff::tensor_library:
            return "Store is off: the tensor library could not be loaded, so nothing can be stored.";
        case StoreOff::not_opened: return "Store is off: the ABR store could not be opened.";
        case StoreOff::no: break;
    }
    if (state.opening) return "Opening the ABR store\u2026";
    if (!state.entries) return "";
    if (*state.entries == 0) return "The store holds no experiments yet.";
    return "The store holds " + std::to_string(*state.entries) + (*state.entries == 1 ? " experiment." : " experiments.");
}

std::string store_label(const StoreState& state) {
    std::string label;
    // The order of this list is the order of the lines on screen. Empty parts are skipped and the
    // break goes before a line only when text precedes it, so the label has no blank lines at
    // either end.
    for (const std::string& line : {store_needs(state), store_activity(state), store_holds(state)}) {
        if (line.empty()) continue;
        if (!label.empty()) label += "\n";
        label += line;
    }
    return label;
}

// A count of 0 or 1 gives the bare name. Index 0 of 3 gives "a.h5 (1 of 3)".
std::string row_label(const std::string& file_name, std::size_t index, std::size_t count) {
    if (count <= 1) return file_name;
    return file_name + " (" + std::to_string(index + 1) + " of " + std::to_string(count) + ")";
}

// A non-empty failure decides alone; the other fields except the label are then ignored. Otherwise
// the threshold is a number, a flag or neither, and a flag other than the two known ones is
// printed as it is.
std::string store_report(const StoreReport& r) {
    if (!r.failure.empty()) return store_failure(r.label, r.failure);
    std::string s = "Stored " + r.label;
    if (r.frequency) s += " at " + *r.frequency;
    s += ": " + std::to_string(r.levels) + (r.levels == 1 ? " level, " : " levels, ");
    if (const auto* level = std::get_if<double>(&r.threshold)) s += "threshold " + tarnel::level_text(*level) + " dB";
    else if (const auto* flag = std::get_if<std::string>(&r.threshold))
        s += *flag == "ALL_ABOVE" ? "threshold below every level" : *flag == "ALL_BELOW" ? "no response" : *flag;
    else s += "no threshold";
    if (r.replaced) s += "; it replaced the earlier entry";
    return s;
}

std::string store_failure(const std::string& label, const std::string& reason) {
    std::string why = reason.empty() ? "the store gave no reason" : reason;
    // back() needs a non-empty string, which the fallback above ensures. The period is added only
    // when missing, so "disk full" and "disk full." read the same.
    if (why.back() != '.') why += '.';
    return "Not stored " + label + ": " + why + " The window has dropped it and will not write it later: press Store to try again.";
}

}  // namespace tarnel::abr_text
