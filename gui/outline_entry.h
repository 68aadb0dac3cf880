#pragma once
// One row of the outline view. A row carries the id of the state item it shows;
// the state item owns the row through a RowOwner.
#include <QStringList>
#include <QTreeWidgetItem>
#include <cstdint>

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
