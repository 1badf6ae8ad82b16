#pragma once

#include <QString>

#include <functional>

// What the browser engine needs of each system.
namespace zentrova::platform {

// Runs make while Qt's per-user application data location lies below the given folder, where the
// system lets it be moved for a moment (POSIX: XDG_DATA_HOME). The browser engine writes a named
// profile's first files there before the profile is told its own folder.
void withApplicationDataBelow(const QString &folder, const std::function<void()> &make);

// Hands back to the system what a program at rest holds and does not use, as the page's renderer
// lets go: memory the process has freed where its allocator keeps it for later (glibc's heap and
// arenas), and the pages of its program files that were read in once (start-up's code, above all
// the browser engine's) and that no other process shares; the system reads them in again when
// they are next used. Pages another process uses, and the process's own data, stay.
void releaseIdleMemory();

} // namespace zentrova::platform
