/*
 * Tests who owns an outline row when state items, rows and a tree view are destroyed in different
 * orders. An item holds its row in tree_item, while Qt's parent rows and views also delete the
 * rows they contain. The tests therefore destroy one side first and check that the other is left
 * with a detached row or with none.
 */
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <memory>

#include "gui/outline_entry.h"
#include "state/item.h"
#include "tests/support/test_support.h"

namespace {

// Gives a plain state item a row of its own, labelled with its id, so that the tests need no real
// piece or cell.
class RowItem : public StateItem {
public:
    RowItem(int64_t id, const Ptr& parent) : StateItem(id, parent, 1.0) {
        tree_item.reset(new TreeWidgetItem(QStringList{QString::number(id)}, id));
    }
};

class OutlineEntry : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tarnel::test_support::ensure_application(); }
};

}  // namespace

TEST_F(OutlineEntry, CarriesTheIdGivenAtConstruction) {
    // Written as a subtraction because 9223372036854775808 does not fit a long long before the
    // minus is applied.
    TreeWidgetItem row(QStringList{"Piece"}, -9223372036854775807LL - 1);
    EXPECT_EQ(row.get_object_index(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(row.text(0), "Piece");
    QTreeWidgetItem parent;
    // The parent row owns this one and deletes it at the end of the test.
    auto* child = new TreeWidgetItem(&parent, QStringList{"a"}, 5);
    EXPECT_EQ(child->parent(), &parent);
    EXPECT_EQ(TreeWidgetItem(3).index, 3);
}

// Every order of destruction leaves no dangling row and no double delete; the
// sanitizers of the test build watch for both.
TEST_F(OutlineEntry, ParentItemDiesFirst) {
    auto parent = std::make_shared<RowItem>(1, nullptr);
    auto child = std::make_shared<RowItem>(2, parent);
    parent->add_child(child);
    parent->remove_child(2);  // the child's row stays under the parent row
    parent.reset();
    ASSERT_TRUE(child->tree_item);
    EXPECT_EQ(child->tree_item->parent(), nullptr);
}

TEST_F(OutlineEntry, ChildItemDiesFirst) {
    auto parent = std::make_shared<RowItem>(1, nullptr);
    {
        auto child = std::make_shared<RowItem>(2, parent);
        parent->add_child(child);
        EXPECT_EQ(parent->tree_item->childCount(), 1);
        // The local pointer still holds the child, so it dies at the closing brace, while its
        // parent lives on.
        parent->children.clear();
    }
    EXPECT_EQ(parent->tree_item->childCount(), 0);
}

TEST_F(OutlineEntry, TreeWidgetDestroyedWhileItemsHoldRows) {
    auto top = std::make_shared<RowItem>(1, nullptr);
    auto child = std::make_shared<RowItem>(2, top);
    top->add_child(child);
    {
        QTreeWidget view;
        // The view now owns the row too and will delete it, child rows included, when the block
        // ends.
        view.addTopLevelItem(top->tree_item.get());
        EXPECT_EQ(view.topLevelItemCount(), 1);
    }
    // Qt deleted the rows: the owners now hold none instead of dangling pointers.
    EXPECT_FALSE(top->tree_item);
    EXPECT_FALSE(child->tree_item);
}

TEST_F(OutlineEntry, ItemDestroyedWhileItsRowIsInAView) {
    QTreeWidget view;
    auto top = std::make_shared<RowItem>(1, nullptr);
    auto child = std::make_shared<RowItem>(2, top);
    top->add_child(child);
    view.addTopLevelItem(top->tree_item.get());
    // Drops the parent's reference; the local one keeps the child alive past its parent.
    top->children.clear();
    top.reset();  // its row leaves the view; the child's row survives, detached
    EXPECT_EQ(view.topLevelItemCount(), 0);
    ASSERT_TRUE(child->tree_item);
    EXPECT_EQ(child->tree_item->parent(), nullptr);
    EXPECT_EQ(child->tree_item->treeWidget(), nullptr);
}

TEST_F(OutlineEntry, TakeTreeItemDetachesWithoutDeleting) {
    auto parent = std::make_shared<RowItem>(1, nullptr);
    auto child = std::make_shared<RowItem>(2, parent);
    parent->add_child(child);
    // The 0 is the row's position under the parent, not the child's id, which is 2.
    parent->take_tree_item(0);
    EXPECT_EQ(parent->tree_item->childCount(), 0);
    ASSERT_TRUE(child->tree_item);
    EXPECT_EQ(child->tree_item->get_object_index(), 2);
}
