// The panel's two small widgets: the observable flag and the labelled
// whole-number entry.
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <iostream>

#include "gui/intake_panel.h"
#include "gui/intake_panel_rules.h"

Listener::Listener(bool value) : QWidget(nullptr), _value(value) {}

void Listener::setValue(bool value) {
    // Receivers run while the old value is still stored; they take the new
    // one from the signal.
    if (value != _value) emit valueChanged(value);
    _value = value;
}

LabeledInputWidget::LabeledInputWidget(const QString& label_text, const QSize& size) : QWidget(nullptr) {
    layout = new QHBoxLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    label = new QLabel(label_text);
    label->setFixedSize(size);
    input = new QLineEdit();
    input->setInputMask("#######");
    input->setFixedSize(size);
    layout->addWidget(label);
    layout->addWidget(input);
    setLayout(layout);
    connect(input, &QLineEdit::editingFinished, this, &LabeledInputWidget::userEditedText);
}

void LabeledInputWidget::setDefaultText(const QString& s) { input->setText(s); }
QString LabeledInputWidget::getValue() const { return input->text(); }
void LabeledInputWidget::setText(const QString& s) { input->setText(s); }
void LabeledInputWidget::enable() { input->setEnabled(true); }
void LabeledInputWidget::disable() { input->setDisabled(true); }

void LabeledInputWidget::userEditedText() {
    std::cout << "EDITED!" << std::endl;
    if (auto number = tarnel::intake::whole_number_of(input->text().toStdString())) emit textChanges(*number);
}
