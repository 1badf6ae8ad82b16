#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

namespace zentrova {

// The data folder holds what tells which documents the user printed (the log names every job),
// so it and every file the program writes there are the user's alone.

// Creates the folder with any missing parents, the folder itself for its owner alone. True when
// the folder exists afterwards.
bool makePrivateFolder(const QString &path);

// Opens the file, creating it for its owner alone when it is missing.
bool openPrivate(QFile &file, QIODevice::OpenMode mode);

// Takes other users' access away from the folder and from the files directly in it, which an
// earlier version or a wide umask may have left open. One entry per path that had any, for the
// log: "<path> (was 0755)".
QStringList tightenPrivateFolder(const QString &folder);

} // namespace zentrova
