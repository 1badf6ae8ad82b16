/*
 * Sets up links, hidden files and the private folder through Win32 calls on native paths, with
 * false for any failure.
 */
#include "support/platformfiles.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

namespace zentrova::testing {

namespace {

// The pointer leads into path's own buffer, so callers keep the string in a variable until the
// call is over.
LPCWSTR nativePath(const QString &path)
{
    return reinterpret_cast<LPCWSTR>(path.utf16());
}

} // namespace

bool makeSymbolicLink(const QString &target, const QString &link)
{
    const QString nativeTarget = QDir::toNativeSeparators(target);
    const QString nativeLink = QDir::toNativeSeparators(link);
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    // Windows tells links to folders from links to files; a missing target gets a file link.
    if (QFileInfo(target).isDir())
        flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    return ::CreateSymbolicLinkW(nativePath(nativeLink), nativePath(nativeTarget), flags) &&
           QFileInfo(link).isSymLink();
}

bool markHidden(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    const DWORD attributes = ::GetFileAttributesW(nativePath(native));
    // SetFileAttributesW() replaces the whole set, so the old attributes are passed along.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           ::SetFileAttributesW(nativePath(native), attributes | FILE_ATTRIBUTE_HIDDEN);
}

// Below the per-user local application data folder, as the program's own lies.
bool usePrivateTemporaryFolder(const QString &folder)
{
    if (!QDir().mkdir(folder))
        return false;
    return qputenv("LOCALAPPDATA", QDir::toNativeSeparators(folder).toUtf8());
}

} // namespace zentrova::testing
