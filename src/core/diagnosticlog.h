#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

namespace zentrova {

// The program's one record of what it did: a plain, time-stamped, append-only text file.
// Best effort by rule: an entry that cannot be written is lost without a word.

// Sets the file that _log appends to; the page does this once, when it starts.
void setLogPath(const QString &path);
QString logPath();

// Appends one entry; never fails towards the caller.
void _log(const QString &message);

// "[2024-03-05T14:07:09.123] message\n", or with the microsecond digits when they are not zero.
QByteArray formatLogEntry(std::chrono::system_clock::time_point time, const QString &message);

} // namespace zentrova
