#pragma once

#include <QString>

#include <functional>

// What the browser engine needs of each system.
namespace zentrova::platform {

// Runs make while Qt's per-user application data location lies below the given folder, where the
// system lets it be moved for a moment (POSIX: XDG_DATA_HOME). The browser engine writes a named
// profile's first files there before the profile is told its own folder.
void withApplicationDataBelow(const QString &folder, const std::function<void()> &make);

// Hands memory the process has freed back to the system where its allocator keeps it for later
// (glibc's heap and arenas), as the page's renderer lets go; nothing where the allocator returns
// it by itself.
void releaseFreedMemory();

} // namespace zentrova::platform
