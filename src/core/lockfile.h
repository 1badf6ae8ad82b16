#pragma once

#include <QString>

#include <cstdint>

namespace zentrova {

// An operating-system lock on a whole file, held through an open handle and dropped by the
// system when the process ends in any way.
using LockHandle = std::intptr_t;
inline constexpr LockHandle InvalidLockHandle = -1;

// Opens the file for reading and writing (created when missing, emptied when present) and
// takes an exclusive lock on it without waiting. Returns InvalidLockHandle when either fails.
LockHandle openExclusiveLock(const QString &path);

// Whether the file the handle holds is still the one the path names (the same file, not just
// the same name): false when the path has been deleted or now names another file.
bool isFileAtPath(LockHandle handle, const QString &path);

// Closes the handle and with it the lock; failures are ignored.
void closeLock(LockHandle handle);

} // namespace zentrova
