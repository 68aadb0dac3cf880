#include "gui/outline_entry.h"

#include <unordered_set>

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
    if (detach_.size() <= kOneByOne) {
        for (QTreeWidgetItem* row : detach_) parent->removeChild(row);
        for (QTreeWidgetItem* row : attach_) parent->addChild(row);
        return;
    }
    QList<QTreeWidgetItem*> appended;
    for (QTreeWidgetItem* row : attach_)
        if (!row->parent() && !row->treeWidget() && row != parent) appended.append(row);
    const std::unordered_set<QTreeWidgetItem*> gone(detach_.begin(), detach_.end());
    const QList<QTreeWidgetItem*> rows = parent->takeChildren();
    QList<QTreeWidgetItem*> kept;
    kept.reserve(rows.size() + appended.size());
    for (QTreeWidgetItem* row : rows)
        if (!gone.count(row)) kept.append(row);
    kept.append(appended);
    parent->addChildren(kept);
}
