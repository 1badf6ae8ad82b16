#pragma once

#include <QString>

namespace zentrova::testing {

// Makes a symbolic link at link pointing to target (which may be missing or a folder). False
// where the system makes none; Wine, for one, reports success and makes nothing.
bool makeSymbolicLink(const QString &target, const QString &link);

// Gives the file the system's mark of a hidden file: on Windows an attribute, elsewhere a name
// that starts with a dot, which the caller must already have chosen.
bool markHidden(const QString &path);

} // namespace zentrova::testing
