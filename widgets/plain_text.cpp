#include "widgets/plain_text.h"

#include <QLabel>
#include <QTextDocument>

namespace tarnel {

void show_as_plain_text(QLabel& label) { label.setTextFormat(Qt::PlainText); }

std::unique_ptr<QMessageBox> plain_message_box(QMessageBox::Icon icon, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons, QWidget* parent,
                                               const QString& informative) {
    auto box = std::make_unique<QMessageBox>(icon, title, text, buttons, parent);
    if (!informative.isEmpty()) box->setInformativeText(informative);
    box->setTextFormat(Qt::PlainText);
    // The informative text has a label of its own, which the box's format does not reach.
    for (QLabel* label : box->findChildren<QLabel*>()) show_as_plain_text(*label);
    return box;
}

QString plain_tool_tip(const QString& text) {
    // Written as markup that says the text (a tool tip has no format to set),
    // its spaces and lines kept as a plain tool tip keeps them.
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

}  // namespace tarnel
