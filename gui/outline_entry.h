#pragma once
// One row of the outline view. A row carries the id of the state item it shows;
// the state item owns the row through a RowOwner.
#include <QStringList>
#include <QTreeWidgetItem>
#include <cstddef>
#include <cstdint>
#include <vector>

class RowOwner;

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

// Owns one outline row on behalf of a state item.
//  - Destroyed first: takes the row's child rows out (they belong to other state
//    items) and deletes the row, which also takes it out of its parent row or tree.
//  - The row deleted by Qt first (a parent row or a tree widget destroyed): the
//    row tells its owner, which then holds no row instead of a dangling pointer.
class RowOwner {
public:
    RowOwner() = default;
    explicit RowOwner(TreeWidgetItem* row) { reset(row); }
    ~RowOwner() { reset(nullptr); }
    RowOwner(const RowOwner&) = delete;
    RowOwner& operator=(const RowOwner&) = delete;

    // Takes ownership of row (which must not have another owner); the row held
    // before is released as the destructor releases it.
    void reset(TreeWidgetItem* row);

    TreeWidgetItem* get() const { return row_; }
    TreeWidgetItem* operator->() const { return row_; }
    explicit operator bool() const { return row_ != nullptr; }

private:
    friend class TreeWidgetItem;
    TreeWidgetItem* row_ = nullptr;
};

// Rows to attach under and detach from one parent row, applied together.
// Detaching one row from a parent row is linear in the number of its rows, so
// moving thousands of rows one by one is quadratic; beyond a few rows `apply`
// takes all children out and puts the remaining ones back in one go. The final
// order is what detaching and then appending one by one gives. A row listed
// for detaching that is not a child of the parent is left where it is; a row
// listed for attaching that already hangs somewhere stays there, as addChild
// leaves it.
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
    static constexpr std::size_t kOneByOne = 16;
    std::vector<QTreeWidgetItem*> attach_, detach_;
};
