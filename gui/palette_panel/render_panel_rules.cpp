/*
 * Decides, without any widget, what a style record contains, how it maps to control values, and
 * which mark a choice of hint boxes gets. Transparency comes in two units, and the presence of
 * cell_transparency tells them apart: default_style writes that key along with percent values,
 * emitted_style leaves it out and writes alpha. shown_controls reads either kind, and runs
 * check_style_record first so that its lookups find each key with the right type.
 */
#include "gui/render_panel_rules.h"

#include "gui/alpha_percent.h"
#include "platform/color_text.h"
#include "utils/errors.h"

namespace tarnel::palette {
namespace {

using tarnel::colors::Rgba;
using tarnel::colors::text_of_rgba;

// The fixed looks every record carries: the ends and the line of the
// frequency path.
const Rgba basal_point{55, 126, 184}, apex_point{228, 26, 27}, freq_line{255, 255, 255, 255};

// When several keys are missing, this order decides which one the KeyError names.
const char* const shown_keys[] = {"ihc_color",        "ohc_color",        "ihc_stroke",
                                  "ohc_stroke",       "ihc_transparency", "ohc_transparency"};

// This and text throw if the key is missing or holds the other type, so they are meant for records
// that have been checked.
int whole(const StyleRecord& record, const std::string& key) { return std::get<int>(record.at(key)); }
const std::string& text(const StyleRecord& record, const std::string& key) {
    return std::get<std::string>(record.at(key));
}

}  // namespace

StyleRecord default_style() {
    StyleRecord style;
    style.insert_or_assign("ihc_color", "#ff00ff");
    style.insert_or_assign("ohc_color", "#ffff00");
    style.insert_or_assign("cell_transparency", 50);
    style.insert_or_assign("eval_region_color", "#c8c8c8");
    style.insert_or_assign("eval_region_stroke", 1);
    style.insert_or_assign("eval_region_transparency", 100);
    style.insert_or_assign("ihc_stroke", 1);
    style.insert_or_assign("ohc_stroke", 1);
    style.insert_or_assign("ihc_transparency", 50);
    style.insert_or_assign("ohc_transparency", 50);
    style.insert_or_assign("basal_point_color", text_of_rgba(basal_point));
    style.insert_or_assign("apex_point_color", text_of_rgba(apex_point));
    style.insert_or_assign("freq_line_stroke", 2);
    style.insert_or_assign("freq_line_color", text_of_rgba(freq_line));
    return style;
}

StyleRecord emitted_style(const StyleControls& controls) {
    using tarnel::records::percent_to_alpha;
    StyleRecord record;
    record.insert_or_assign("ihc_color", controls.ihc_color);
    record.insert_or_assign("ohc_color", controls.ohc_color);
    record.insert_or_assign("ohc_stroke", controls.ohc_stroke);
    record.insert_or_assign("ihc_stroke", controls.ihc_stroke);
    // The controls give percent and the record takes alpha. Adding cell_transparency to this
    // record would make shown_controls read these alphas as percent.
    record.insert_or_assign("ihc_transparency", percent_to_alpha(controls.ihc_percent));
    record.insert_or_assign("ohc_transparency", percent_to_alpha(controls.ohc_percent));
    record.insert_or_assign("eval_region_color", "#c8c8c8");
    record.insert_or_assign("eval_region_stroke", 1);
    record.insert_or_assign("eval_region_transparency", 100);
    record.insert_or_assign("basal_point_color", text_of_rgba(basal_point));
    record.insert_or_assign("apex_point_color", text_of_rgba(apex_point));
    record.insert_or_assign("freq_line_color", text_of_rgba(freq_line));
    record.insert_or_assign("freq_line_stroke", 2);
    return record;
}

void check_style_record(const StyleRecord& record) {
    // Presence is checked for all keys first, so the at calls below cannot fail.
    for (const char* key : shown_keys)
        if (!record.contains(key)) throw tarnel::KeyError(key);
    for (const char* key : {"ihc_stroke", "ohc_stroke", "ihc_transparency", "ohc_transparency"})
        if (!std::holds_alternative<int>(record.at(key)))
            throw tarnel::TypeError(std::string(key) + " must be a whole number");
    for (const char* key : {"ihc_color", "ohc_color"}) {
        const StyleValue& v = record.at(key);
        if (!std::holds_alternative<std::string>(v))
            throw tarnel::ValueError(std::string(key) + " must be a colour text");
        // The result is dropped: the call is made for the exception it throws on a text it cannot
        // read.
        tarnel::colors::rgba_of_text(std::get<std::string>(v));
    }
}

StyleControls shown_controls(const StyleRecord& record) {
    check_style_record(record);
    // A transparency of 50 is shown as 50 when the key is there; without it, 50 counts as alpha
    // out of 255, about 20 percent.
    const bool in_percent = record.contains("cell_transparency");
    const auto percent = [&](const char* key) {
        return in_percent ? whole(record, key) : tarnel::records::alpha_to_percent(whole(record, key));
    };
    return {text(record, "ihc_color"),    text(record, "ohc_color"),          whole(record, "ihc_stroke"),
            whole(record, "ohc_stroke"),  percent("ihc_transparency"), percent("ohc_transparency")};
}

}  // namespace tarnel::palette

namespace tarnel::overlay {

HintState hint_state(bool box, bool diagnostic, bool eval_region, bool freq_region, bool synapse) {
    if ((box || diagnostic) && eval_region && freq_region && synapse) return HintState::Plain;
    // Reached when the choice is not Plain. Box alone, diagnostic alone or nothing at all is an
    // Error; box and diagnostic together without the other three is still a Warning, as is box
    // with only eval_region.
    if (!(box && diagnostic) && !(eval_region || freq_region || synapse)) return HintState::Error;
    return HintState::Warning;
}

}  // namespace tarnel::overlay
