#include "gui/cell_form.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "gui/cell_form/cell_form_text.h"
#include "state/cell.h"
#include "utils/errors.h"

EditCellParamsWidget::EditCellParamsWidget(const std::shared_ptr<Cell>& shown, QWidget* parent) : QDialog(parent) {
    if (!shown) throw tarnel::ValueError("the cell editor needs a cell");
    const CellFormTexts texts = cell_form_texts(*shown);  // check first: a bad box builds nothing
    cell = shown;

    auto* box_column = new QVBoxLayout();
    box_column->addWidget(new QLabel("Box Coordinates"));
    box_column->addWidget(new QLabel("---------------"));
    for (const std::string& line : texts.box_lines) box_column->addWidget(new QLabel(QString::fromStdString(line)));

    type_combo = new QComboBox();
    type_combo->addItems({"OHC", "IHC"});
    // An unknown type matches no entry and leaves "OHC" shown.
    type_combo->setCurrentText(QString::fromStdString(shown->type));

    auto* form = new QFormLayout();
    form->addRow(box_column);
    form->addRow("type:", type_combo);
    form->setAlignment(Qt::AlignTop);

    // Connected only now, so the initial type reaches nobody.
    connect(type_combo, &QComboBox::currentTextChanged, this, &EditCellParamsWidget::update_cell);

    auto* main = new QVBoxLayout();
    main->addWidget(new QLabel(QString::fromStdString(texts.id_line)));
    main->addLayout(form);
    setLayout(main);
    setWindowTitle("Cell Editor");
}

void EditCellParamsWidget::update_cell() {
    // A cell that no longer exists takes no type and needs no redraw.
    if (cell.expired()) return;
    emit type_changed(type_combo->currentText());
    emit update_canvas();
}
