/*
 * Locks a file through a Win32 handle, cast to and from the integer LockHandle, and tells files
 * apart by volume serial number and file index. Reading the path's current identity takes a
 * second, short-lived handle.
 */
#include "core/lockfile.h"

#include <windows.h>

namespace zentrova {

LockHandle openExclusiveLock(const QString &path)
{
    // Sharing deletion lets the file be removed or renamed while this handle is open, so the path
    // can come to name another file, which isFileAtPath detects. Exclusivity comes from
    // LockFileEx, not from the share mode.
    const HANDLE file = ::CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return InvalidLockHandle;
    // The zeroed offset starts the locked range at the first byte; a range may reach past the end,
    // so the emptied file can be locked too.
    OVERLAPPED whole{};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                      &whole)) {
        ::CloseHandle(file);
        return InvalidLockHandle;
    }
    return reinterpret_cast<LockHandle>(file);
}

bool isFileAtPath(LockHandle handle, const QString &path)
{
    BY_HANDLE_FILE_INFORMATION held{};
    if (!::GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &held))
        return false;
    // Opened for no access at all, sharing everything, so that it disturbs no one else's handle.
    const HANDLE named = ::CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION current{};
    // Kept in a variable so that the handle is closed whether or not the query succeeds.
    const bool identified = ::GetFileInformationByHandle(named, &current) != 0;
    ::CloseHandle(named);
    return identified && held.dwVolumeSerialNumber == current.dwVolumeSerialNumber &&
           held.nFileIndexHigh == current.nFileIndexHigh && held.nFileIndexLow == current.nFileIndexLow;
}

void closeLock(LockHandle handle)
{
    if (handle != InvalidLockHandle)
        ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

} // namespace zentrova
