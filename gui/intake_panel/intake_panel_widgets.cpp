// The panel's small widgets: the observable flag, the labelled whole-number
// entry and the pixel-size box.
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QString>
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

PixelSizeBox::PixelSizeBox() { read_against(std::nullopt); }

void PixelSizeBox::read_against(const std::optional<tarnel::Number>& own) {
    _own = own;
    const int bottom = tarnel::intake::pixel_size_box_bottom(own);
    const QString name = textFromValue(bottom);
    // Left alone while nothing it shows changes: the text being typed stays as typed.
    if (bottom == minimum() && name == specialValueText()) return;
    setRange(bottom, tarnel::intake::pixel_size_box_top);
    // Named at the lowest place as Qt names its special value (typing the name
    // included); setting it also redraws the text of the value shown.
    setSpecialValueText(name);
}

QString PixelSizeBox::textFromValue(int value) const {
    if (value < 0) return QString::fromStdString(tarnel::intake::pixel_size_box_name(value, _own));
    return QSpinBox::textFromValue(value);
}

int PixelSizeBox::valueFromText(const QString& text) const {
    for (int value = minimum(); value < 0; ++value)
        if (text == textFromValue(value)) return value;
    return QSpinBox::valueFromText(text);
}

QValidator::State PixelSizeBox::validate(QString& text, int& pos) const {
    if (!text.isEmpty())
        for (int value = minimum(); value < 0; ++value) {
            const QString name = textFromValue(value);
            if (text == name) return QValidator::Acceptable;
            if (name.startsWith(text)) return QValidator::Intermediate;  // a name being typed
        }
    return QSpinBox::validate(text, pos);
}
