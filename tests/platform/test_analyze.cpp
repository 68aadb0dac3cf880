// Cell frequencies from the place along the cochlea's frequency paths.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "lib/animal.h"
#include "platform/analyze.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "utils/errors.h"

using tarnel::analyze::assert_validity;
using tarnel::analyze::assign_frequency;

namespace {

// Greenwood's function, with x as the fraction of the length from the apex (0) to the base (1). At
// the apex the power is 1, which leaves A × (1 − K).
double greenwood(double x) { return Mouse::A * (std::pow(10.0, Mouse::B * x) - Mouse::K); }

// Leaving out the path gives a piece that has none. The order and the pixel size are left for the
// caller to set.
std::shared_ptr<Piece> add_piece(const std::shared_ptr<Cochlea>& cochlea, std::int64_t id,
                                 std::optional<Piece::Path> path = std::nullopt, const std::string& file = "p.tif") {
    auto piece = std::make_shared<Piece>(tarnel::ImageArray(10, 10, 3, tarnel::DType::uint8), file, id, cochlea);
    piece->set_freq_path(path);
    cochlea->add_child(piece);
    return piece;
}

// The box reaches 2 pixels to each side, so its centre is exactly (x, y). The cell refers to its
// piece, but this helper does not add it to the piece's children.
std::shared_ptr<Cell> cell_at(const std::shared_ptr<Piece>& piece, double x, double y) {
    auto c = std::make_shared<Cell>(99, piece, 1.0, std::vector<double>{x - 2, y - 2, x + 2, y + 2}, "OHC");
    return c;
}

TEST(Frequency, OnePieceMapsItsPathFromBaseToApex) {
    auto cochlea = std::make_shared<Cochlea>(0, nullptr);
    auto piece = add_piece(cochlea, 0, Piece::Path{{0, 0}, {60, 0}, {60, 40}});  // length 100
    EXPECT_EQ(assert_validity(cochlea), (std::pair<bool, std::string>{true, ""}));
    struct Case {
        double x, y, fraction_from_apex;
    };
    // The centre is projected onto the nearest point of the path. (30, 3) lands 30 of 100 from the
    // base, so 0.7 from the apex; (65, 20) lands at 60 + 20 = 80, so 0.2. Centres beyond an end,
    // such as (-10, 0) and (60, 90), take that end's value.
    for (const Case& k : {Case{0, 5, 1.0}, Case{-10, 0, 1.0}, Case{30, 3, 0.7}, Case{65, 20, 0.2}, Case{60, 90, 0.0}}) {
        auto c = cell_at(piece, k.x, k.y);
        assign_frequency(c);
        ASSERT_TRUE(c->frequency);
        EXPECT_NEAR(*c->frequency, greenwood(k.fraction_from_apex), 1e-9) << k.x << ", " << k.y;
    }
}

TEST(Frequency, SeveralPiecesFollowTheirOrderAndPhysicalLengths) {
    auto cochlea = std::make_shared<Cochlea>(0, nullptr);
    // Added apex first; the relative order puts piece 1 at the base.
    auto apex = add_piece(cochlea, 0, Piece::Path{{0, 0}, {50, 0}});   // 50 px × 400 nm
    // Both pieces are 20000 nm long, 40000 together, though their pixel lengths differ. Adding up
    // pixels would put c1 at 50 of 150, a third of the way instead of a quarter.
    auto base = add_piece(cochlea, 1, Piece::Path{{0, 0}, {100, 0}});  // 100 px × 200 nm
    apex->set_relative_order(2);
    base->set_relative_order(1);
    apex->set_xy_pixel_size(tarnel::Number(400.0));
    base->set_xy_pixel_size(tarnel::Number(200.0));
    ASSERT_TRUE(assert_validity(cochlea).first);
    // 50 px × 200 nm is 10000 of 40000 from the base, which leaves 0.75 from the apex.
    auto c1 = cell_at(base, 50, 0);  // a quarter of the way from the base
    // The whole base piece comes first: 20000 + 25 × 400 = 30000 of 40000, which leaves 0.25.
    auto c2 = cell_at(apex, 25, 0);  // three quarters
    const std::uint64_t revision = StateItem::revision();
    assign_frequency(c1);
    EXPECT_NE(StateItem::revision(), revision) << "a view that keeps its drawing sees the label change";
    assign_frequency(c2);
    EXPECT_NEAR(*c1->frequency, greenwood(0.75), 1e-9);
    EXPECT_NEAR(*c2->frequency, greenwood(0.25), 1e-9);
}

// Each piece is named as the lists name it, with everything it lacks.
TEST(Frequency, CochleasThatCannotBeMappedSayWhy) {
    // An expected text is this opening, then one sentence per lacking piece, then what is needed;
    // the last part differs between a single piece and several.
    const std::string cannot = "Frequencies cannot be assigned yet.\n";
    const std::string one_needs = "\nThe piece needs a frequency path, drawn from its base to its apex.";
    const std::string all_need = "\nEvery piece needs a frequency path, a relative order of its own and a pixel size.";
    const Piece::Path line{{0, 0}, {1, 0}};
    // A piece ready to be one of several.
    const auto ready = [&](const std::shared_ptr<Cochlea>& c, std::int64_t id, std::int64_t order, const char* name) {
        // Returns the piece so that a case can take something away from it again.
        auto p = add_piece(c, id, line, name);
        p->set_relative_order(order);
        p->set_xy_pixel_size(tarnel::Number(100));
        return p;
    };
    struct Case {
        const char* name;
        // A function, so that each case builds its cochlea when its turn comes and shares no
        // pieces with the others.
        std::function<std::shared_ptr<Cochlea>()> make;
        std::string why;
    };
    const Case cases[] = {
        {"none", [] { return std::shared_ptr<Cochlea>(); }, "There is no cochlea to assign frequencies in."},
        {"empty", [] { return std::make_shared<Cochlea>(0, nullptr); },
         "The cochlea has no pieces to assign frequencies in."},
        {"no path, named by its file",
         [] {
             auto c = std::make_shared<Cochlea>(0, nullptr);
             // The file's name without its folders stands for the piece, and the long negative id
             // must not show up.
             add_piece(c, -2057224344103126725, std::nullopt, "/data/mouse 3/apex.tif");
             return c;
         },
         cannot + "apex.tif has no frequency path." + one_needs},
        {"one point, a piece without a file",
         [] {
             auto c = std::make_shared<Cochlea>(0, nullptr);
             // A single point has no direction or length and counts as no path. With an empty file
             // name the id takes over: "Piece 4".
             add_piece(c, 4, Piece::Path{{1, 1}}, "");
             return c;
         },
         cannot + "Piece 4 has no frequency path." + one_needs},
        {"no length",
         [] {
             auto c = std::make_shared<Cochlea>(0, nullptr);
             add_piece(c, 4, Piece::Path{{1, 1}, {1, 1}});
             return c;
         },
         cannot + "p.tif has a frequency path without length (its points lie in one place)." + one_needs},
        {"a point that is not finite",
         [] {
             auto c = std::make_shared<Cochlea>(0, nullptr);
             // Written in place: set_freq_path refuses such a path.
             add_piece(c, 4)->freq_path = Piece::Path{{1, 1}, {2, std::nan("")}};
             return c;
         },
         cannot + "p.tif has a frequency path with a point that is not a finite (x, y) pair." + one_needs},
        {"six pieces: each lack of each piece, in the order of the lists",
         [&] {
             // The sentences follow the relative order, 2 before 4, and put the piece without an
             // order last, although loose.tif was added before mid-3.tif. The three complete
             // pieces are not mentioned.
             auto c = std::make_shared<Cochlea>(0, nullptr);
             ready(c, 11, 1, "base.tif");
             add_piece(c, 12, std::nullopt, "mid-1.tif")->set_relative_order(2);  // no path, no pixel size
             ready(c, 13, 3, "mid-2.tif");
             add_piece(c, 14, line, "loose.tif");  // listed last: no order
             ready(c, 15, 4, "mid-3.tif")->clear_freq_path();
             ready(c, 16, 5, "apex.tif");
             return c;
         },
         cannot +
             "mid-1.tif has no frequency path and no pixel size.\n"
             "mid-3.tif has no frequency path.\n"
             "loose.tif has no relative order and no pixel size." +
             all_need},
        {"a shared order, and file names two pieces share",
         [&] {
             // The two names are equal once the folders are dropped, so the position in the list
             // tells them apart.
             auto c = std::make_shared<Cochlea>(0, nullptr);
             ready(c, 0, 5, "/a/tile.tif");
             ready(c, 1, 5, "/b/tile.tif");
             ready(c, 2, 6, "other.tif");
             return c;
         },
         cannot + "tile.tif (piece 1 of 3 in the list) and tile.tif (piece 2 of 3 in the list) share the relative order 5." +
             all_need},
    };
    for (const Case& k : cases) {
        auto cochlea = k.make();
        EXPECT_EQ(assert_validity(cochlea), (std::pair<bool, std::string>{false, k.why})) << k.name;
        // Without a piece there is nothing to place a cell on, so these two cases check the
        // validity text alone.
        if (!cochlea || cochlea->children.empty()) continue;
        auto piece = std::dynamic_pointer_cast<Piece>(cochlea->children.begin()->second);
        auto c = cell_at(piece, 0, 0);
        try {
            assign_frequency(c);
            ADD_FAILURE() << k.name << ": assigned";
        } catch (const tarnel::ValueError& e) {
            // Assigning has to refuse with the very text that assert_validity gives, so a caller
            // can show either one.
            EXPECT_EQ(e.what(), k.why) << k.name;
        }
        EXPECT_FALSE(c->frequency);
    }
}

TEST(Frequency, ACellOutsideAPieceOfTheCochleaIsRefused) {
    auto cochlea = std::make_shared<Cochlea>(0, nullptr);
    add_piece(cochlea, 0, Piece::Path{{0, 0}, {1, 0}});
    // Names the cochlea as its parent but is not added to its children. The cochlea itself can be
    // mapped, so the refusal comes from the piece not belonging to it.
    auto loose = std::make_shared<Piece>(tarnel::ImageArray(4, 4, 3, tarnel::DType::uint8), "q", 7, cochlea);
    loose->set_freq_path(Piece::Path{{0, 0}, {1, 0}});
    EXPECT_THROW(assign_frequency(cell_at(loose, 0, 0)), tarnel::ValueError);
    auto orphan = std::make_shared<Cell>(1, nullptr, 1.0, std::vector<double>{0, 0, 1, 1}, "OHC");
    EXPECT_THROW(assign_frequency(orphan), tarnel::ValueError);
}

}  // namespace
