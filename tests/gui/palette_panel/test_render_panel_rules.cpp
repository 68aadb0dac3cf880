// The render panels' rules without widgets: the style record in its two
// forms with its keys in order, the checks of a given record and what the
// controls show for it, and the hint panel's three states.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/render_panel_rules.h"
#include "utils/errors.h"

namespace {

using tarnel::palette::StyleControls;
using tarnel::palette::StyleRecord;

// The tests call the style and hint rules directly, with plain values and no widget or
// application. default_style and emitted_style build the two record forms, shown_controls turns a
// record into what the controls display, check_style_record throws for a record that cannot be
// used, and hint_state picks one of three states. entries() copies a record into a vector of
// pairs, so that a test can compare the keys, the values and their order with a written list.
std::vector<std::pair<std::string, tarnel::palette::StyleValue>> entries(const StyleRecord& r) {
    return {r.begin(), r.end()};
}

TEST(StyleRecord, TheDefaultAndTheEmittedFormEachKeepTheirOwnKeyOrder) {
    using E = std::vector<std::pair<std::string, tarnel::palette::StyleValue>>;
    // Fourteen entries. The key cell_transparency appears in this form and not in the emitted one,
    // and it marks the transparencies here as percent.
    EXPECT_EQ(entries(tarnel::palette::default_style()),
              (E{{"ihc_color", "#ff00ff"},
                 {"ohc_color", "#ffff00"},
                 {"cell_transparency", 50},
                 {"eval_region_color", "#c8c8c8"},
                 {"eval_region_stroke", 1},
                 {"eval_region_transparency", 100},
                 {"ihc_stroke", 1},
                 {"ohc_stroke", 1},
                 {"ihc_transparency", 50},
                 {"ohc_transparency", 50},
                 {"basal_point_color", "#377eb8"},
                 {"apex_point_color", "#e41a1b"},
                 {"freq_line_stroke", 2},
                 {"freq_line_color", "#ffffff"}}));
    // Strokes and percent as the controls show them; percent becomes alpha.
    EXPECT_EQ(entries(tarnel::palette::emitted_style({"#ff00ff80", "#010203", 4, 10, 30, 70})),
              (E{{"ihc_color", "#ff00ff80"},
                 {"ohc_color", "#010203"},
                 {"ohc_stroke", 10},
                 {"ihc_stroke", 4},
                 {"ihc_transparency", 76},
                 {"ohc_transparency", 178},
                 {"eval_region_color", "#c8c8c8"},
                 {"eval_region_stroke", 1},
                 {"eval_region_transparency", 100},
                 {"basal_point_color", "#377eb8"},
                 {"apex_point_color", "#e41a1b"},
                 {"freq_line_color", "#ffffff"},
                 {"freq_line_stroke", 2}}));
}

TEST(StyleRecord, RecordsAreEqualOnlyWithTheirKeysInTheSameOrder) {
    StyleRecord a, b;
    a.insert_or_assign("ihc_stroke", 1);
    a.insert_or_assign("ohc_stroke", 2);
    b.insert_or_assign("ohc_stroke", 2);
    b.insert_or_assign("ihc_stroke", 1);
    // Same keys and values, but b was filled the other way round.
    EXPECT_NE(a, b);
    // Erasing a key and inserting it again puts it at the end. b goes from ohc, ihc to ohc alone,
    // back to ohc, ihc, then to ihc alone, and ends as ihc, ohc, the order of a.
    b.erase("ihc_stroke");
    b.insert_or_assign("ihc_stroke", 1);
    b.erase("ohc_stroke");
    b.insert_or_assign("ohc_stroke", 2);
    EXPECT_EQ(a, b);
}

TEST(StyleRecord, AGivenRecordShowsPercentInEitherForm) {
    struct Case {
        const char* what;
        // Applied to a fresh default record, so a case states just what differs from it.
        std::function<void(StyleRecord&)> change;
        StyleControls shown;
    };
    const Case cases[] = {
        {"default form: percent as it stands", [](StyleRecord&) {}, {"#ff00ff", "#ffff00", 1, 1, 50, 50}},
        {"emitted form: alpha",
         [](StyleRecord& r) {
             // Without this step 76 would be read as percent. With the key gone it counts as alpha
             // and shows as 30.
             r.erase("cell_transparency");
             r.insert_or_assign("ihc_transparency", 76);
             r.insert_or_assign("ohc_transparency", 178);
         },
         {"#ff00ff", "#ffff00", 1, 1, 30, 70}},
        {"alpha beyond its range counts as its bound",
         [](StyleRecord& r) {
             r.erase("cell_transparency");
             r.insert_or_assign("ihc_transparency", -40);
             r.insert_or_assign("ohc_transparency", 999);
         },
         {"#ff00ff", "#ffff00", 1, 1, 0, 100}},
        {"strokes and colours as given",
         [](StyleRecord& r) {
             r.insert_or_assign("ihc_stroke", 7);
             // A stroke of 0 is passed on and not raised to 1, and the colour below keeps its
             // capital letters and alpha digits.
             r.insert_or_assign("ohc_stroke", 0);
             r.insert_or_assign("ohc_color", "#ABCDEF80");
         },
         {"#ff00ff", "#ABCDEF80", 7, 0, 50, 50}},
    };
    for (const Case& c : cases) {
        StyleRecord r = tarnel::palette::default_style();
        c.change(r);
        EXPECT_EQ(tarnel::palette::shown_controls(r), c.shown) << c.what;
    }
}

TEST(StyleRecord, ABadRecordIsRefusedByItsFirstFault) {
    struct Case {
        const char* what;
        std::function<void(StyleRecord&)> spoil;
        // Both are empty for a record that must be accepted.
        std::string kind, message;
    };
    const Case cases[] = {
        {"two keys missing: the first in the panel's order", [](StyleRecord& r) {
             // Erased in the reverse of the order expected in the message, so the error has to
             // follow the panel's own order and not the order of removal.
             r.erase("ohc_transparency");
             r.erase("ohc_stroke");
         }, "KeyError", "ohc_stroke"},
        {"a colour missing before a bad stroke", [](StyleRecord& r) {
             // Two faults of different kinds: the missing colour is reported although ihc_stroke
             // is text and would be a TypeError by itself.
             r.erase("ohc_color");
             r.insert_or_assign("ihc_stroke", "1");
         }, "KeyError", "ohc_color"},
        {"a stroke as text", [](StyleRecord& r) { r.insert_or_assign("ohc_stroke", "3"); }, "TypeError", "ohc_stroke"},
        {"a colour as a number", [](StyleRecord& r) { r.insert_or_assign("ihc_color", 7); }, "ValueError", "ihc_color"},
        {"an unreadable colour", [](StyleRecord& r) { r.insert_or_assign("ohc_color", "#ff00f"); }, "ValueError", "#ff00f"},
        {"keys the panel does not show are not read",
         [](StyleRecord& r) {
             // One unshown key is missing and another has the wrong type, and the record still
             // passes: the check reads what the controls need and no more.
             r.erase("freq_line_color");
             r.insert_or_assign("eval_region_color", 5);
         },
         "", ""},
    };
    for (const Case& c : cases) {
        StyleRecord r = tarnel::palette::default_style();
        c.spoil(r);
        // Stays empty when nothing is thrown, which is the expected result of the last case.
        std::string kind, message;
        try {
            tarnel::palette::check_style_record(r);
        } catch (const tarnel::KeyError& e) {
            kind = "KeyError", message = e.what();
        } catch (const tarnel::TypeError& e) {
            kind = "TypeError", message = e.what();
        } catch (const tarnel::ValueError& e) {
            kind = "ValueError", message = e.what();
        }
        EXPECT_EQ(kind, c.kind) << c.what;
        // Searching for an empty text finds it at position 0, so the accepted case passes this
        // line without a branch of its own.
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    }
}

TEST(HintState, EveryChoiceOfLayersGivesTheStateOfTheTable) {
    using tarnel::overlay::HintState;
    // Rows: neither / box only / diagnostic only / both; columns: all three
    // region layers, one or two of them, none.
    const HintState table[4][3] = {{HintState::Warning, HintState::Warning, HintState::Error},
                                   {HintState::Plain, HintState::Warning, HintState::Error},
                                   {HintState::Plain, HintState::Warning, HintState::Error},
                                   {HintState::Plain, HintState::Warning, HintState::Warning}};
    for (int bits = 0; bits < 32; ++bits) {
        // Bits 0 and 1 are box and diagnostic, bits 2 to 4 the region layers. For example 30 = 2 +
        // 4 + 8 + 16 is diagnostic with all three regions: row 2, column 0, Plain.
        const bool b = bits & 1, d = bits & 2, e = bits & 4, f = bits & 8, s = bits & 16;
        const int regions = int(e) + int(f) + int(s);
        // The arguments are five bare truth values, so a swapped pair would compile. Trying all 32
        // choices shows a swap between box or diagnostic and a region. For example 3, both without
        // regions, must give Warning, where either one alone gives Error.
        EXPECT_EQ(tarnel::overlay::hint_state(b, d, e, f, s),
                  table[int(b) + 2 * int(d)][regions == 3 ? 0 : regions > 0 ? 1 : 2])
            << bits;
    }
}

}  // namespace
