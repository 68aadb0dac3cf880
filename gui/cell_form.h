#pragma once
// A small dialog that shows one cell's id and box and switches its type. It
// never writes the cell: a pick is announced through `type_changed`, then
// `update_canvas` asks for a redraw. The cell is held weakly: once it no
// longer exists, a pick announces nothing.
#include <QDialog>
#include <QString>
#include <memory>

class Cell;
class QComboBox;

class EditCellParamsWidget : public QDialog {
    Q_OBJECT
public:
    // ValueError when the cell's box is not four finite numbers (nothing is
    // built then).
    explicit EditCellParamsWidget(const std::shared_ptr<Cell>& cell, QWidget* parent = nullptr);

    std::weak_ptr<Cell> cell;
    QComboBox* type_combo = nullptr;  // "OHC", "IHC"

public slots:
    void update_cell();

signals:
    void type_changed(const QString& type);
    void update_canvas();
};
