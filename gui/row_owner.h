#pragma once
// The owner of one outline row, apart from the row's widget type: state items
// hold their rows through it without pulling in Qt Widgets; the files that
// touch rows include gui/outline_entry.h.
class TreeWidgetItem;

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
