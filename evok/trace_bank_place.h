#pragma once
// Where the per-user ABR store lives: told without the store's library (and
// the tensor library it links), so the program can name it at start.
#include <QStandardPaths>
#include <QString>
#include <string>

inline std::string trace_bank_directory() {
    return (QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/evok").toStdString();
}
