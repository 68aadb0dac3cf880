// Which kept labels a frame after a threshold step starts from: only a
// drawing whose cells still lead the cells with a box, with nothing but
// threshold steps that kept them between it and the frame.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "gui/canvas/kept_labels.h"

namespace {

using tarnel::paint::KeptLabels;
using tarnel::paint::labels_start;

// Cells told apart by their addresses alone, which is all the choice reads.
std::array<int, 8> storage;
// Calls with the same k give the same pointer, so lists built apart compare equal cell by cell. k
// must stay in 0 to 7, the size of storage, and the pointer must never be followed: an int lies
// behind it, not a Cell.
const Cell* cell(int k) { return reinterpret_cast<const Cell*>(&storage[static_cast<std::size_t>(k)]); }
std::vector<const Cell*> cells(std::initializer_list<int> ks) {
    std::vector<const Cell*> out;
    for (int k : ks) out.push_back(cell(k));
    return out;
}

KeptLabels kept(std::optional<std::uint64_t> revision, std::optional<std::uint64_t> drawn_over,
                std::initializer_list<int> ks) {
    KeptLabels k;
    k.revision = revision;
    k.drawn_over = drawn_over;
    k.cells = cells(ks);
    return k;
}

TEST(KeptLabels, AFrameStartsOnlyFromLabelsItsCellsStillLead) {
    // Last (revision 5) was drawn over before (revision 4) by a step that appended cells 3 and 4.
    const KeptLabels last = kept(5, 4, {0, 1, 2, 3, 4});
    const KeptLabels before = kept(4, std::nullopt, {0, 1, 2});
    // One call and its answer: from is the revision the threshold step started at, dropped the
    // cells it took away, boxed the cells with a box in the new frame, in drawing order.
    struct Case {
        const char* name;
        KeptLabels last, before;
        bool last_fits, before_fits;
        std::uint64_t from;
        std::vector<const Cell*> dropped, boxed;
        // The first number is the drawing to start from, 0 for last and 1 for before; the second
        // is how many leading boxed cells its labels already cover. {0, 5} means last covers
        // boxed[0] to boxed[4].
        std::optional<std::pair<int, std::size_t>> start;
    };
    // Most rows change one input of a row that succeeds, so a wrong answer points at one
    // condition. Where cell 4 is dropped and 5 appended, last's five cells no longer lead {0, 1,
    // 2, 3, 5}, but before's {0, 1, 2} do, which gives {1, 3}.
    const Case cases[] = {
        {"cells appended: over last", last, before, true, true, 5, {}, cells({0, 1, 2, 3, 4, 5, 6}), {{0, 5}}},
        {"nothing changed among the boxed", last, before, true, true, 5, {}, cells({0, 1, 2, 3, 4}), {{0, 5}}},
        {"the appended dropped: before as it is", last, before, true, true, 5, cells({3, 4}), cells({0, 1, 2}),
         {{1, 3}}},
        {"some appended dropped, more appended: over before", last, before, true, true, 5, cells({4}),
         cells({0, 1, 2, 3, 5}), {{1, 3}}},
        {"a cell of before dropped", last, before, true, true, 5, cells({1, 4}), cells({0, 2, 3}), std::nullopt},
        {"another change since last", last, before, true, true, 6, {}, cells({0, 1, 2, 3, 4, 5}), std::nullopt},
        {"last kept for other inputs: over before", last, before, false, true, 5, {}, cells({0, 1, 2, 3, 4, 5}),
         {{1, 3}}},
        {"neither kept for these inputs", last, before, false, false, 5, {}, cells({0, 1, 2, 3, 4, 5}),
         std::nullopt},
        {"before kept for other inputs", last, before, true, false, 5, cells({3, 4}), cells({0, 1, 2}),
         std::nullopt},
        {"last not drawn over before", kept(5, std::nullopt, {0, 1, 2, 3, 4}), before, true, true, 5, cells({3, 4}),
         cells({0, 1, 2}), std::nullopt},
        {"before drawn at another revision", last, kept(3, std::nullopt, {0, 1, 2}), true, true, 5, cells({3, 4}),
         cells({0, 1, 2}), std::nullopt},
        {"the boxed in another order", last, before, true, true, 5, {}, cells({1, 0, 2, 3, 4, 5}), std::nullopt},
        {"last serving no frame", kept(std::nullopt, 4, {0, 1, 2, 3, 4}), before, true, true, 5, cells({3, 4}),
         cells({0, 1, 2}), std::nullopt},
        {"before not leading last", kept(5, 4, {0, 2, 1, 3, 4}), before, true, true, 5, cells({3, 4}),
         cells({0, 1, 2}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = labels_start(c.last, c.last_fits, c.before, c.before_fits, c.from, c.dropped, c.boxed);
        // This has to be an ASSERT: once both sides agree, a value in got means c.start has one
        // too, so it can be dereferenced below.
        ASSERT_EQ(got.has_value(), c.start.has_value());
        if (got) {
            EXPECT_EQ(got->kept, c.start->first);
            EXPECT_EQ(got->cells_from, c.start->second);
        }
    }
}

}  // namespace
