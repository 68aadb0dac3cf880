#include "gui/outline_entry.h"

#include <QSignalBlocker>
#include <QTreeWidget>
#include <vector>

#include "utils/pointer_set.h"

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
    // The leaving rows are looked for from the last row back, until all are
    // found: rows that come and go with a threshold drag were appended
    // last, so a step back takes them without a look at the rows before.
    // They are taken from the back, so each take moves only the rows behind
    // it. The rows that stay never leave the tree: a shown tree keeps their
    // expansion, their selection and its current row, and redraws only what changed.
    tarnel::PointerSet<QTreeWidgetItem> gone;
    for (QTreeWidgetItem* row : detach_)
        if (row->parent() == parent) gone.insert(row);
    std::size_t found = 0;
    for (int i = parent->childCount() - 1; i >= 0 && found < gone.size(); --i)
        if (gone.contains(parent->child(i))) {
            parent->takeChild(i);
            ++found;
        }
    // Appended in one go, as addChild one by one would: a row that hangs
    // somewhere already (or is listed twice) stays where it is.
    QList<QTreeWidgetItem*> appended;
    tarnel::PointerSet<QTreeWidgetItem> listed;
    for (QTreeWidgetItem* row : attach_)
        if (!row->parent() && !row->treeWidget() && row != parent && listed.insert(row)) appended.append(row);
    if (!appended.isEmpty()) parent->addChildren(appended);
}
