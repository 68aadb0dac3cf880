// The one order of pieces from base to apex, over bare orders and over a
// cochlea's pieces.
#include <gtest/gtest.h>

#include "state/piece_order.h"
#include "tests/state/piece_fixtures.h"

namespace {

using PieceOrder = PieceTest;

TEST_F(PieceOrder, SmallestOrderFirstStablyWithUnsetOrdersLast) {
    using O = std::optional<std::int64_t>;
    const struct {
        std::vector<O> orders;
        std::vector<std::size_t> positions;
    } cases[] = {
        {{}, {}},
        {{2, 0, 1}, {1, 2, 0}},
        {{1, 0}, {1, 0}},
        {{1, 1, 0}, {2, 0, 1}},                               // ties keep the given order
        {{std::nullopt, 3, std::nullopt, -1}, {3, 1, 0, 2}},  // unset after all set, stably
        {{0, 2, 5}, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tarnel::base_to_apex(c.orders), c.positions);
        // The pieces of a cochlea, held in the same order, come in the same order.
        StateItem::ChildMap children;
        for (std::size_t i = 0; i < c.orders.size(); ++i) {
            auto piece = make_piece(gradient(2, 2), static_cast<std::int64_t>(100 + i));
            piece->relative_order = c.orders[i];
            children.insert_or_assign(piece->id, piece);
        }
        std::vector<std::size_t> got;
        for (const auto& piece : tarnel::base_to_apex(children)) got.push_back(static_cast<std::size_t>(piece->id - 100));
        EXPECT_EQ(got, c.positions);
    }
}

}  // namespace
