#pragma once

#include <QString>

namespace zentrova::testing {

// Makes a symbolic link at link pointing to target (which may be missing or a folder). False
// where the system makes none; Wine, for one, reports success and makes nothing.
bool makeSymbolicLink(const QString &target, const QString &link);

// Gives the file the system's mark of a hidden file: on Windows an attribute, elsewhere a name
// that starts with a dot, which the caller must already have chosen.
bool markHidden(const QString &path);

// Makes the folder, for its owner alone, and has the program take it for the user's private
// folder (privateTemporaryFolder) in this process, as a desktop session's runtime folder would
// be: the conversions' own folders then go there, not into the user's real folders.
bool usePrivateTemporaryFolder(const QString &folder);

} // namespace zentrova::testing
