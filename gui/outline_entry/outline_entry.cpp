#include "gui/outline_entry.h"

#include <QSignalBlocker>
#include <QTreeWidget>
#include <unordered_set>
#include <vector>

TreeWidgetItem::TreeWidgetItem(std::int64_t index) : QTreeWidgetItem(), index(index) {}

TreeWidgetItem::TreeWidgetItem(const QStringList& strings, std::int64_t index)
    : QTreeWidgetItem(strings), index(index) {}

TreeWidgetItem::TreeWidgetItem(QTreeWidgetItem* parent, const QStringList& strings, std::int64_t index)
    : QTreeWidgetItem(parent, strings), index(index) {}

TreeWidgetItem::~TreeWidgetItem() {
    // Deleted by Qt while a state item still holds us: let it know.
    if (owner_) owner_->row_ = nullptr;
}

void RowOwner::reset(TreeWidgetItem* row) {
    if (row_ == row) return;
    if (TreeWidgetItem* old = row_) {
        row_ = nullptr;
        old->owner_ = nullptr;
        // Child rows are owned by other state items: never let Qt delete them.
        const QList<QTreeWidgetItem*> orphans = old->takeChildren();
        (void)orphans;
        delete old;  // also takes it out of its parent row or tree widget
    }
    row_ = row;
    if (row_) row_->owner_ = this;
}

void RowChanges::apply(QTreeWidgetItem* parent) {
    if (!parent || empty()) return;
    // Upkeep, not a pick: a shown tree moves its current row off a row that
    // leaves, and that must not reach the state as the user's choice.
    const QSignalBlocker quiet(parent->treeWidget());
    if (detach_.size() <= kOneByOne) {
        for (QTreeWidgetItem* row : detach_) parent->removeChild(row);
    } else {
        // One pass finds where the leaving rows stand, and they are taken from
        // the back, so each take moves only the rows behind it. The rows that
        // stay never leave the tree: a shown tree keeps their expansion, their
        // selection and its current row, and redraws only what changed.
        const std::unordered_set<QTreeWidgetItem*> gone(detach_.begin(), detach_.end());
        std::vector<int> at;
        at.reserve(gone.size());
        for (int i = 0, n = parent->childCount(); i < n; ++i)
            if (gone.count(parent->child(i))) at.push_back(i);
        for (auto i = at.rbegin(); i != at.rend(); ++i) parent->takeChild(*i);
    }
    // Appended in one go, as addChild one by one would: a row that hangs
    // somewhere already (or is listed twice) stays where it is.
    QList<QTreeWidgetItem*> appended;
    std::unordered_set<QTreeWidgetItem*> listed;
    for (QTreeWidgetItem* row : attach_)
        if (!row->parent() && !row->treeWidget() && row != parent && listed.insert(row).second) appended.append(row);
    if (!appended.isEmpty()) parent->addChildren(appended);
}
