#pragma once
// The folder the shell's file dialogs start in: the one last used, kept in
// the application's settings, so it outlives the session.
#include <QString>

namespace tarnel::shell {

// The folder of the last path chosen in any file dialog; empty at first.
QString last_folder();

// Keeps the folder of `path` (a file) for the next dialog.
void remember_folder(const QString& path);

}  // namespace tarnel::shell
