#pragma once
// One row of the outline view. A row carries the id of the state item it shows;
// the state item owns the row through a RowOwner.
#include <QStringList>
#include <QTreeWidgetItem>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gui/row_owner.h"

class TreeWidgetItem : public QTreeWidgetItem {
public:
    explicit TreeWidgetItem(std::int64_t index);
    TreeWidgetItem(const QStringList& strings, std::int64_t index);
    TreeWidgetItem(QTreeWidgetItem* parent, const QStringList& strings, std::int64_t index);
    ~TreeWidgetItem() override;

    TreeWidgetItem(const TreeWidgetItem&) = delete;
    TreeWidgetItem& operator=(const TreeWidgetItem&) = delete;

    std::int64_t get_object_index() const { return index; }

    // The id of the state item the row shows, fixed at construction.
    const std::int64_t index;

private:
    friend class RowOwner;
    RowOwner* owner_ = nullptr;
};

// Rows to attach under and detach from one parent row, applied together.
// Finding one row among a parent's rows is linear in their number, so
// detaching thousands of rows by `removeChild` is quadratic; `apply` finds
// them all in one pass from the last row back, which ends at the first of
// them, and takes each by its place, touching no other row, and the new
// rows are appended in one go. The final order is what
// detaching and then appending one by one gives. A row listed for detaching
// that is not a child of the parent is left where it is; a row listed for
// attaching that already hangs somewhere stays there, as addChild leaves it.
// The tree showing the rows reports nothing meanwhile: its current row moving
// off a row that leaves is no pick.
class RowChanges {
public:
    void attach(QTreeWidgetItem* row) {
        if (row) attach_.push_back(row);
    }
    void detach(QTreeWidgetItem* row) {
        if (row) detach_.push_back(row);
    }
    bool empty() const { return attach_.empty() && detach_.empty(); }

    void apply(QTreeWidgetItem* parent);

private:
    std::vector<QTreeWidgetItem*> attach_, detach_;
};
