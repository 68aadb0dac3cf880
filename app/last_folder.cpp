/*
 * Keeps one folder path in QSettings, shared by its reader and writer.
 */
#include "app/last_folder.h"

#include <QFileInfo>
#include <QSettings>

namespace tarnel::shell {
namespace {
const char* const kKey = "dialogs/last_folder";
}

QString last_folder() { return QSettings().value(kKey).toString(); }

void remember_folder(const QString& path) {
    // A cancelled dialog's empty path keeps the stored folder.
    if (path.isEmpty()) return;
    QSettings().setValue(kKey, QFileInfo(path).absolutePath());
}

}  // namespace tarnel::shell
