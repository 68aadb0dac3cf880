/*
 * Builds the shell's messages from exceptions, counts, paths and names. The functions share no
 * state and only return text; showing it is left to the caller.
 */
#include "app/user_text.h"

#include <QFileInfo>

#include "utils/errors.h"

namespace tarnel::shell {

// Trimming comes first, so a message ending in a newline is still seen to have its full stop. The
// fallback to the kind must precede the access to the first character, which an empty text lacks.
QString user_message(const std::exception& e) {
    QString text = QString::fromUtf8(e.what()).trimmed();
    if (text.isEmpty()) text = QString::fromUtf8(tarnel::error_kind(e));
    text[0] = text[0].toUpper();
    // A text cut short ends in an ellipsis, which ends the sentence as well.
    if (!text.endsWith('.') && !text.endsWith('!') && !text.endsWith('?') && !text.endsWith(QChar(0x2026))) text += '.';
    return text;
}

// Each count picks its own noun: 1 and 2 give "Imported 1 cell from a.xml, skipped 2 boxes". Zero
// takes the plural.
QString import_report(qsizetype imported, const QString& path, qsizetype skipped) {
    return QString("Imported %1 %2 from %3, skipped %4 %5")
        .arg(imported)
        .arg(imported == 1 ? "cell" : "cells", path)
        .arg(skipped)
        .arg(skipped == 1 ? "box" : "boxes");
}

// The plural only appends an "s", so the noun must form its plural that way.
QString open_failures_message(const QStringList& failures, const QString& noun) {
    return QString(failures.size() == 1 ? "Could not open this %1:\n%2" : "Could not open these %1s:\n%2")
        .arg(noun, failures.join('\n'));
}

QString piece_name(const std::string& filename, std::int64_t id) {
    const QString name = QFileInfo(QString::fromStdString(filename)).fileName();
    return name.isEmpty() ? QString("Piece %1").arg(id) : name;
}

QString delete_piece_question(const QString& name) {
    return QString("Delete piece '%1' with its image and all its annotations?").arg(name);
}

QString untiled_region_message(const QString& reason) {
    return QString("The evaluation region cannot be tiled: %1").arg(reason);
}

}  // namespace tarnel::shell
