// The marks the canvas gathers once per change of the items.
#include <gtest/gtest.h>

#include <string>

#include "gui/canvas/canvas_label_cache.h"
#include "gui/canvas/cell_index.h"
#include "tests/gui/canvas/paint_fixtures.h"

using namespace canvas_test;

namespace {

// The longest line and the number of lines of a cell's label text.
std::pair<int, int> shape_of(const Cell& cell) {
    const std::string text = tarnel::paint::diagnostic_label_text(cell);
    int lines = 0, longest = 0;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1, ++lines)
        longest = std::max(longest, static_cast<int>(end - from));
    return {std::max(longest, static_cast<int>(text.size() - from)), lines + 1};
}

// Each cell's label shape follows its label text across gatherings: kept
// shapes serve only cells whose id, type and frequency are as they were.
TEST(CellIndex, LabelShapesFollowTheLabelTexts) {
    PieceOnCochlea p(200, 320);
    auto a = add_cell(p.piece, 7, {10, 10, 20, 20}, "OHC");
    auto b = add_cell(p.piece, 12345, {30, 10, 40, 20}, "IHC");
    b->frequency = 3.5;
    tarnel::paint::CellIndex index;
    std::uint64_t key = 1;
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        index.bring(*p.piece, key++);
        index.bring_label_shapes();
        ASSERT_EQ(index.label_shapes().size(), index.boxed().size());
        for (std::size_t i = 0; i < index.boxed().size(); ++i)
            EXPECT_EQ(index.label_shapes()[i], shape_of(*index.boxed()[i])) << "cell " << index.boxed()[i]->id;
    };
    check("first");
    a->frequency = 123456.25;
    check("a frequency");
    b->type = "a much longer type";
    check("a type");
    b->frequency.reset();
    a->id = 1234567890;
    check("an id and a frequency gone");
    p.piece->remove_child(7);
    add_cell(p.piece, 8, {50, 10, 60, 20}, "OHC")->frequency = 0.0;
    check("a cell gone and another come");
}

}  // namespace
