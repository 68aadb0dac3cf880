// The model file chooser and its striped label.
#include <QFileDialog>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <iostream>

#include "gui/inference_panel.h"
#include "widgets/warning_stripes.h"

namespace {

// The background has zero alpha, so the stripes painted under the text show through.
const char* const unset_style =
    "QTextEdit{ margin: -1px 0px 0px 0px; background-color: rgba(0,0,0,0); font: bold 16px; border: 1px solid black; }";
const char* const file_style = "QTextEdit{ background-color: rgba(0,0,0,0); font: 12px; }";

}  // namespace

// Text given here does not count as a file: the label stays striped until set_file raises the
// flag.
TextEdit::TextEdit(const QString& text) : QTextEdit(text) { text_set = false; }

// Paints the stripes first and the text over them. The painter lives in the inner block so that it
// has ended before QTextEdit opens its own on the same viewport; Qt allows one active painter per
// device.
void TextEdit::paintEvent(QPaintEvent* event) {
    if (!text_set) {
        // A field of 30 px needs only the first few strokes.
        QPainter painter(viewport());
        paint_warning_stripes(painter, QColor(255, 0, 0, 60), QColor(255, 255, 255, 255), {-50, 20, 200});
    }
    QTextEdit::paintEvent(event);
}

ModelFileSelector::ModelFileSelector() : QWidget() {
    file_path.reset();
    setStyleSheet(
        "QPushButton{ background-color: white; margin: 0px; padding: 0px; font-size: 12pt; font: bold; "
        "border-style: inset; border-width: 1px 1px 1px 1px; border-color: black black black black; }\n"
        "QPushButton:pressed{ background-color: grey; border-style: inset; border-width: 1px; "
        "border-color: black; margin: 1px; padding: 2px; }");
    button = new QPushButton("SELECT MODEL");
    connect(button, &QPushButton::clicked, this, [this] { select_file(); });
    label = new TextEdit("NOT SET");
    label->setReadOnly(true);
    label->setAlignment(Qt::AlignCenter);
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    label->setFixedHeight(30);
    label->setStyleSheet(unset_style);
    auto* layout = new QVBoxLayout();
    layout->addWidget(button);
    layout->addWidget(label);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->setAlignment(Qt::AlignCenter | Qt::AlignTop);
    setLayout(layout);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

std::optional<QString> ModelFileSelector::_choose_model_path() {
    // Qt returns a null string when the dialog is cancelled; it becomes nullopt here so that
    // select_file can tell "no choice" from a path.
    const QString path = QFileDialog::getOpenFileName(this, "Select File");
    if (path.isEmpty()) return std::nullopt;
    return path;
}

void ModelFileSelector::select_file() {
    // Cancelling keeps the model the shell holds, so the chooser keeps showing it.
    const std::optional<QString> path = _choose_model_path();
    if (!path) return;
    if (!validate_model_file(*path)) {
        file_path.reset();
        return;
    }
    // Stored before set_file runs, because set_file emits the stored path and not its argument.
    file_path = *path;
    set_file(*path);
}

bool ModelFileSelector::validate_model_file(const QString&) {
    std::cerr << "Validation of model files not implemented" << std::endl;
    return true;
}

// The argument only feeds the label. The signal carries file_path, or an empty string when none is
// stored, so a caller that wants the new path reported must store it first, as select_file does.
void ModelFileSelector::set_file(const QString& path) {
    // Plain text: a file name is never markup.
    label->setPlainText(tarnel::inference::base_name(path));
    label->setFixedHeight(60);
    // Set ahead of the repaint requested below, so the next paint event leaves the stripes out.
    label->text_set = true;
    label->setAlignment(Qt::AlignLeft);
    label->setStyleSheet(file_style);
    label->update();
    emit modelFileSelected(file_path.value_or(QString()));
}

// Undoes what set_file did to the label: text, stripes, alignment, height and style. It emits
// nothing and leaves file_path alone; EvalWidget::deleteModel clears that itself.
void ModelFileSelector::remove_file() {
    label->setText("NOT SET");
    label->text_set = false;
    label->setReadOnly(true);
    label->setAlignment(Qt::AlignCenter);
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    label->setFixedHeight(30);
    label->setStyleSheet(unset_style);
}
