#pragma once

#include <QString>

#include <functional>

// What the browser engine needs of each system.
namespace zentrova::platform {

// Runs make while Qt's per-user application data location lies below the given folder, where the
// system lets it be moved for a moment (POSIX: XDG_DATA_HOME). The browser engine writes a named
// profile's first files there before the profile is told its own folder.
void withApplicationDataBelow(const QString &folder, const std::function<void()> &make);

} // namespace zentrova::platform
