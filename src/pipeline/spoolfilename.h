#pragma once

#include <QByteArrayView>
#include <QString>

namespace zentrova {

// A spool file's name as the folder gives it, in bytes, is passed on as a path and written into
// the log. That needs a name that decodes as UTF-8 (otherwise the path formed from it names
// another file) and holds no control characters (a line break would split its log entries).
bool isUsableFileName(QByteArrayView name);

// The name for the log: what is not UTF-8, and control characters, as "\xNN" per byte.
QString escapedFileName(QByteArrayView name);

} // namespace zentrova
