#include "gui/outline_entry.h"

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
