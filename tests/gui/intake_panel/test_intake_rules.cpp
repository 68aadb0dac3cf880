// The import panel's widget-free rules: row texts, ids from paths, the
// pixel-size box and the whole-number entry.
#include <gtest/gtest.h>

#include <QListWidgetItem>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gui/intake_panel.h"
#include "gui/intake_panel_rules.h"
#include "utils/text_form.h"

namespace {

using namespace tarnel::intake;

TEST(IntakeRules, RowTextsMarkBaseArrowBarsAndApex) {
    const std::string arrow = "  \u2193   ", bar = "  \u2502   ";
    const struct {
        std::size_t n;
        std::vector<std::string> prefixes;
    } cases[] = {
        {1, {"(Base)"}},
        {2, {"(Base)", "(Apex)"}},
        {3, {"(Base)", arrow, "(Apex)"}},
        {5, {"(Base)", bar, bar, arrow, "(Apex)"}},
    };
    for (const auto& c : cases)
        for (std::size_t i = 0; i < c.n; ++i) {
            EXPECT_EQ(row_prefix(i, c.n), c.prefixes[i]) << c.n << " rows, row " << i;
            EXPECT_EQ(row_text(i, c.n, "/data/c1/apex.tif"), c.prefixes[i] + " apex.tif");
        }
    EXPECT_EQ(arrow.size(), 8u);  // two blanks, a three-byte arrow, three blanks
    EXPECT_EQ(last_path_component("apex.tif"), "apex.tif");
    EXPECT_EQ(last_path_component("/a/b/"), "");
}

TEST(IntakeRules, PieceIdsComeFromThePathAndStepPastTakenIds) {
    EXPECT_EQ(piece_id_of_path("/data/c1/apex.tif"), -2601743717737469031);
    EXPECT_EQ(piece_id_of_path("/data/c1/apex.tif"), piece_id_of_path(std::string("/data/c1/apex.tif")));
    EXPECT_NE(piece_id_of_path("/data/c1/apex.tif"), piece_id_of_path("/data/c1/base.tif"));

    const struct {
        std::int64_t id;
        std::set<std::int64_t> taken;
        std::int64_t want;
    } cases[] = {
        {7, {}, 7},
        {7, {7}, 8},
        {7, {7, 8, 9}, 10},
        {7, {8}, 7},
        {INT64_MAX, {INT64_MAX}, INT64_MIN},  // wraps
        {-1, {-1}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(free_piece_id(c.id, [&](std::int64_t id) { return c.taken.count(id) > 0; }), c.want) << c.id;
}

// The box shows whole sizes of 0 to 9999 and "Not set" below them; a size it
// cannot show has a place of its own below that, named by it. A size comes
// back unchanged unless the box was changed, and "Not set" is none whatever
// the size was.
TEST(IntakeRules, PixelSizeBoxKeepsWhatItCannotShowAndZeroIsASize) {
    using tarnel::Number;
    const int kept = pixel_size_box_kept, not_set = pixel_size_box_not_set;
    const struct {
        std::optional<Number> size;
        int shown;
        std::string bottom_name;
    } cases[] = {
        {std::nullopt, not_set, "Not set"},
        {Number(288), 288, "Not set"},
        {Number(0), 0, "Not set"},
        {Number(0.0), 0, "Not set"},
        {Number(287.5), 288, "Not set"},  // halves to even
        {Number(288.5), 288, "Not set"},
        {Number(0.4), 0, "Not set"},
        {Number(9999), 9999, "Not set"},
        {Number(12345), kept, "12345"},
        {Number(-5), kept, "-5"},
        {Number(-0.6), kept, "-0.6"},
        {Number(std::nan("")), kept, "nan"},
        {Number(1e300), kept, "1e+300"},
        {Number(INT64_MIN), kept, "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        const std::string name = c.size ? tarnel::text::of(*c.size) : "none";
        EXPECT_EQ(pixel_size_shown(c.size), c.shown) << name;
        const int bottom = pixel_size_box_bottom(c.size);
        EXPECT_EQ(bottom, c.shown == kept ? kept : not_set) << name;
        EXPECT_EQ(pixel_size_box_name(bottom, c.size), c.bottom_name) << name;
        EXPECT_EQ(pixel_size_box_name(not_set, c.size), "Not set") << name;
        // The box left as it showed the size: the very size, its kind included.
        const auto read = pixel_size_from_form(c.shown, c.size);
        ASSERT_EQ(read.has_value(), c.size.has_value()) << name;
        if (read) {
            EXPECT_EQ(tarnel::text::of(*read), tarnel::text::of(*c.size)) << name;
        }
        // Another value typed: that whole number, 0 included.
        for (const int typed : {0, 300}) {
            if (typed == c.shown) continue;
            const auto typed_read = pixel_size_from_form(typed, c.size);
            ASSERT_TRUE(typed_read.has_value()) << name;
            EXPECT_TRUE(typed_read->is_integer()) << name;
            EXPECT_EQ(typed_read->integer(), typed) << name;
        }
        // "Not set" chosen, over any size: none.
        EXPECT_FALSE(pixel_size_from_form(not_set, c.size).has_value()) << name;
    }
}

// The box stepped away and back within its range read against the record's
// own size: where it comes back it gives that size unchanged, kind included;
// "Not set" gives none, one step above a size the box cannot show.
TEST(IntakeRules, PixelSizeBoxSteppedBackGivesTheOwnSize) {
    using tarnel::Number;
    const struct {
        std::optional<Number> own;
        std::vector<int> steps;  // from what the box shows of `own`, kept within the box
        std::optional<Number> last;  // what the last value reads as
    } cases[] = {
        {Number(std::nan("")), {+1, -1}, Number(std::nan(""))},
        {Number(std::nan("")), {+1}, std::nullopt},
        {Number(std::nan("")), {+2}, Number(0)},
        {Number(std::nan("")), {-1}, Number(std::nan(""))},  // already at the bottom
        {std::nullopt, {+1, -1}, std::nullopt},
        {std::nullopt, {-1}, std::nullopt},  // already at the bottom
        {Number(-5), {+3, -1, -1, -1}, Number(-5)},
        {Number(-5), {+1}, std::nullopt},
        {Number(12345), {+1, -1}, Number(12345)},
        {Number(12345), {+2, -1}, std::nullopt},
        {Number(100.5), {+1, -1}, Number(100.5)},
        {Number(100.5), {-1, -1, +1, +1}, Number(100.5)},
        {Number(0.0), {-1}, std::nullopt},
        {Number(0.0), {-1, -1}, std::nullopt},  // "Not set" is the bottom
        {Number(0.0), {-1, +1}, Number(0.0)},
        {Number(288), {+1, +1}, Number(290)},
        {Number(288), {+1, -1}, Number(288)},
    };
    for (const auto& c : cases) {
        const std::string name = (c.own ? tarnel::text::of(*c.own) : "none") + " stepped " +
                                 std::to_string(c.steps.size()) + " times";
        int value = pixel_size_shown(c.own);
        for (const int step : c.steps)
            value = std::clamp(value + step, pixel_size_box_bottom(c.own), pixel_size_box_top);
        const auto read = pixel_size_from_form(value, c.own);
        ASSERT_EQ(read.has_value(), c.last.has_value()) << name;
        if (read) {
            EXPECT_EQ(tarnel::text::of(*read), tarnel::text::of(*c.last)) << name;
        }
    }
}

TEST(IntakeRules, PixelSizesAreTheSameByValue) {
    using tarnel::Number;
    const double nan = std::nan("");
    const struct {
        std::optional<Number> a, b;
        bool same;
    } cases[] = {
        {std::nullopt, std::nullopt, true}, {Number(288), Number(288.0), true}, {Number(nan), Number(nan), true},
        {std::nullopt, Number(0), false},   {Number(0), std::nullopt, false},   {Number(288), Number(289), false},
        {Number(nan), Number(0.0), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_pixel_size(c.a, c.b), c.same);
        EXPECT_EQ(same_pixel_size(c.b, c.a), c.same);
    }
}

TEST(IntakeRules, KeptTilesAreToldPerPiece) {
    EXPECT_EQ(kept_tiles_message({"a.tif: why"}),
              "This piece keeps the tiles of its evaluation region, which its pixel size cannot tile:\na.tif: why");
    EXPECT_EQ(kept_tiles_message({"a.tif: why", "b.tif: why not"}),
              "These pieces keep the tiles of their evaluation regions, which their pixel sizes cannot tile:\n"
              "a.tif: why\nb.tif: why not");
}

TEST(IntakeRules, WholeNumbersTakeASignDigitsAndBlanksAround) {
    const struct {
        const char* text;
        std::optional<int> value;
    } cases[] = {
        {"42", 42},   {"-42", -42},        {"+7", 7},          {"  12 ", 12},    {"0000042", 42},
        {"", {}},     {"   ", {}},         {"-", {}},          {"+", {}},        {"4-2", {}},
        {"4 2", {}},  {"--4", {}},         {"12a", {}},        {"99999999999", {}}, {"-2147483648", INT_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(whole_number_of(c.text), c.value) << '"' << c.text << '"';
}

TEST(IntakeRules, CandidateLineShowsEveryKeyInRecordOrder) {
    ImportCandidateDict defaults;
    EXPECT_EQ(candidate_line(defaults),
              "filename: , px_size: 288, animal: Mouse, piece_order: None, stains: {red: Unspecified, green: "
              "Unspecified, blue: Unspecified}, microscope: Unspecified, zoom: Unspecified, list_item: None, "
              "from_piece: False");
    ImportCandidateDict odd{.filename = std::nullopt, .px_size = tarnel::Number(287.5), .animal = std::nullopt,
                            .piece_order = 3, .stains = std::nullopt, .microscope = std::nullopt,
                            .zoom = std::nullopt, .list_item = std::make_shared<QListWidgetItem>("(Base) a.tif"),
                            .from_piece = true};
    EXPECT_EQ(candidate_line(odd),
              "filename: None, px_size: 287.5, animal: None, piece_order: 3, stains: None, microscope: None, "
              "zoom: None, list_item: (Base) a.tif, from_piece: True");
}

}  // namespace
