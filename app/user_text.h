#pragma once
// Texts the shell shows to the user. A failure is shown by its message
// alone, as a sentence; its kind stays in the diagnostic line.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <string>

namespace tarnel::shell {

// "select a piece" becomes "Select a piece."; a failure without a message is
// named by its kind.
QString user_message(const std::exception& e);

// The status line after importing VOC boxes from `path`.
QString import_report(qsizetype imported, const QString& path, qsizetype skipped = 0);

// One message for files that could not be opened: each "file: reason" on a
// line of its own; noun names one such file ("image", "recording").
QString open_failures_message(const QStringList& failures, const QString& noun = "image");

// How lists and questions name a piece: its file's name, or "Piece <id>"
// when it has none.
QString piece_name(const std::string& filename, std::int64_t id);

// The question DEL PIECE asks before it deletes the named piece.
QString delete_piece_question(const QString& name);

// The status line when an evaluation region drawn or edited could not be
// tiled, for the given reason.
QString untiled_region_message(const QString& reason);

}  // namespace tarnel::shell
