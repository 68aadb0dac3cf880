#include <gtest/gtest.h>

#include <QTreeWidget>
#include <algorithm>
#include <vector>
#include <memory>

#include "gui/outline_entry.h"
#include "state/item.h"
#include "tests/support/test_support.h"

namespace {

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
    TreeWidgetItem row(QStringList{"Piece"}, -9223372036854775807LL - 1);
    EXPECT_EQ(row.get_object_index(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(row.text(0), "Piece");
    QTreeWidgetItem parent;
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
    parent->take_tree_item(0);
    EXPECT_EQ(parent->tree_item->childCount(), 0);
    ASSERT_TRUE(child->tree_item);
    EXPECT_EQ(child->tree_item->get_object_index(), 2);
}

// A batch of row changes under one parent ends as detaching and appending
// one by one would, whether it is applied row by row or in one go.
TEST_F(OutlineEntry, RowChangesEndAsOneByOneWould) {
    struct Case {
        const char* name;
        int rows;                // children of the parent at the start
        std::vector<int> detach; // indices into the rows; -1: a row hanging elsewhere
        int attach;              // new rows appended
        std::vector<int> again = {};  // rows detached and attached again: they go to the end
    };
    const std::vector<Case> cases = {
        {"nothing", 5, {}, 0},
        {"a few scattered", 10, {1, 4, 8}, 2},
        {"many scattered, listed twice", 100, {3, 9, 9, 20, 21, 22, 40, 41, 42, 43, 50, 60, 61, 70, 80, 90, 99, 0}, 3},
        {"all of them", 30, {29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7,
                             6, 5, 4, 3, 2, 1, 0}, 1},
        {"a row that is not a child stays where it hangs", 40,
         {-1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32}, 0},
        {"rows leaving and coming back, a few", 10, {1, 4}, 1, {4, 1}},
        {"rows leaving and coming back, many", 60,
         {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39, 42, 45, 48, 51, 54, 57}, 2, {9, 57, 0, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTreeWidgetItem batch, single, elsewhere_b, elsewhere_s;
        std::vector<QTreeWidgetItem*> rows_b, rows_s;
        for (int i = 0; i < c.rows; ++i) {
            rows_b.push_back(new QTreeWidgetItem(&batch, QStringList{QString::number(i)}));
            rows_s.push_back(new QTreeWidgetItem(&single, QStringList{QString::number(i)}));
        }
        auto* other_b = new QTreeWidgetItem(&elsewhere_b, QStringList{"other"});
        auto* other_s = new QTreeWidgetItem(&elsewhere_s, QStringList{"other"});
        RowChanges changes;
        for (int i : c.detach) {
            changes.detach(i < 0 ? other_b : rows_b[i]);
            single.removeChild(i < 0 ? other_s : rows_s[i]);
        }
        std::vector<QTreeWidgetItem*> fresh;
        for (int i = 0; i < c.attach; ++i) {
            fresh.push_back(new QTreeWidgetItem(QStringList{"new " + QString::number(i)}));
            changes.attach(fresh.back());
            single.addChild(new QTreeWidgetItem(QStringList{"new " + QString::number(i)}));
        }
        for (int i : c.again) {
            changes.attach(rows_b[i]);
            single.addChild(rows_s[i]);
        }
        changes.attach(other_b);  // already hangs elsewhere: stays there
        changes.apply(&batch);
        QStringList got, want;
        for (int i = 0; i < batch.childCount(); ++i) got << batch.child(i)->text(0);
        for (int i = 0; i < single.childCount(); ++i) want << single.child(i)->text(0);
        EXPECT_EQ(got, want);
        EXPECT_EQ(other_b->parent(), &elsewhere_b);
        // Detached rows are taken, not deleted: they are still ours to free.
        for (int i = 0; i < c.rows; ++i) {
            if (!rows_b[i]->parent()) delete rows_b[i];
            if (!rows_s[i]->parent()) delete rows_s[i];
        }
    }
}

// In a shown tree the rows that stay are never taken out: they keep their
// expansion and selection, the current row stays, and the tree reports no
// change of its current row when that row leaves.
TEST_F(OutlineEntry, RowChangesLeaveTheRowsThatStayAsTheyWere) {
    for (const int leaving : {3, 40}) {  // one by one, and in one pass
        SCOPED_TRACE(leaving);
        QTreeWidget tree;
        tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
        auto* top = new QTreeWidgetItem(&tree, QStringList{"piece"});
        std::vector<QTreeWidgetItem*> rows;
        for (int i = 0; i < 100; ++i) {
            rows.push_back(new QTreeWidgetItem(top, QStringList{QString::number(i)}));
            new QTreeWidgetItem(rows.back(), QStringList{"below " + QString::number(i)});
        }
        tree.show();
        tree.expandAll();
        rows[1]->setExpanded(false);
        tree.setCurrentItem(rows[99]);
        rows[50]->setSelected(true);
        int picks = 0;
        QObject::connect(&tree, &QTreeWidget::currentItemChanged, [&] { ++picks; });
        QObject::connect(&tree, &QTreeWidget::itemSelectionChanged, [&] { ++picks; });

        RowChanges changes;
        std::vector<QTreeWidgetItem*> gone;
        for (int k = 0; k < leaving; ++k) gone.push_back(rows[2 + 2 * k]);  // never 1, 50 or 99
        for (auto* row : gone) changes.detach(row);
        auto* fresh = new QTreeWidgetItem(QStringList{"new"});
        changes.attach(fresh);
        changes.apply(top);
        EXPECT_EQ(top->childCount(), 100 - leaving + 1);
        EXPECT_EQ(top->child(top->childCount() - 1), fresh);
        for (auto* row : rows) {
            const bool left = std::find(gone.begin(), gone.end(), row) != gone.end();
            EXPECT_EQ(row->parent(), left ? nullptr : top);
            if (left) continue;
            EXPECT_EQ(row->isExpanded(), row != rows[1]) << row->text(0).toStdString();
            EXPECT_EQ(row->isSelected(), row == rows[50] || row == rows[99]) << row->text(0).toStdString();
        }
        EXPECT_EQ(tree.currentItem(), rows[99]);

        RowChanges current_leaves;
        current_leaves.detach(rows[99]);
        current_leaves.apply(top);
        EXPECT_EQ(rows[99]->parent(), nullptr);
        EXPECT_EQ(picks, 0);
        for (auto* row : gone) delete row;
        delete rows[99];
    }
}
