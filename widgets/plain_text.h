#pragma once
// Text from outside the program (a file's name, a library's or a model's
// message) is shown as it stands. Qt takes any text that looks like markup
// ("<b>x.tif") for rich text wherever a label's format is left automatic, as
// it is in message boxes and tool tips; every box, label and tool tip that
// shows such text goes through these.
#include <QMessageBox>
#include <QString>
#include <memory>

class QLabel;
class QWidget;

namespace tarnel {

// The label shows its text as plain text.
void show_as_plain_text(QLabel& label);

// A message box, not yet shown, whose text and informative text show as
// plain text.
std::unique_ptr<QMessageBox> plain_message_box(QMessageBox::Icon icon, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons, QWidget* parent = nullptr,
                                               const QString& informative = QString());

// The tool tip that shows `text` as it stands, its spaces and line breaks kept.
QString plain_tool_tip(const QString& text);

}  // namespace tarnel
