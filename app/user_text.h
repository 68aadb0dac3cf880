#pragma once
// Texts the shell shows to the user. A failure is shown by its message
// alone, as a sentence; its kind stays in the diagnostic line.
#include <QString>
#include <QStringList>
#include <exception>

namespace tarnel::shell {

// "select a piece" becomes "Select a piece."; a failure without a message is
// named by its kind.
QString user_message(const std::exception& e);

// The status line after importing VOC boxes from `path`.
QString import_report(qsizetype imported, const QString& path, qsizetype skipped = 0);

// One message for files that could not be opened: each "file: reason" on a
// line of its own; noun names one such file ("image", "recording").
QString open_failures_message(const QStringList& failures, const QString& noun = "image");

}  // namespace tarnel::shell
