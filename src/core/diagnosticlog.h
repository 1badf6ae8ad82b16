#pragma once

#include "core/settings.h"

#include <QByteArray>
#include <QString>

#include <chrono>

namespace zentrova {

// The program's one record of what it did: a plain, time-stamped, append-only text file, kept
// with one earlier file (the path followed by ".1") that it replaces when it grows past its size
// limit. Best effort by rule: an entry that cannot be written is lost without a word.

// Sets the file that _log appends to, and the size it may not grow past; the page does this
// once, when it starts, with the fixed limit.
void setLogPath(const QString &path, qint64 sizeLimit = LogSizeLimit);
QString logPath();

// Appends one entry; never fails towards the caller.
void _log(const QString &message);

// "[2024-03-05T14:07:09.123] message\n", or with the microsecond digits when they are not zero.
QByteArray formatLogEntry(std::chrono::system_clock::time_point time, const QString &message);

} // namespace zentrova
