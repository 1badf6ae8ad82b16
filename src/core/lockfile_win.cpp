#include "core/lockfile.h"

#include <windows.h>

namespace zentrova {

LockHandle openExclusiveLock(const QString &path)
{
    const HANDLE file = ::CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return InvalidLockHandle;
    OVERLAPPED whole{};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                      &whole)) {
        ::CloseHandle(file);
        return InvalidLockHandle;
    }
    return reinterpret_cast<LockHandle>(file);
}

void closeLock(LockHandle handle)
{
    if (handle != InvalidLockHandle)
        ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

} // namespace zentrova
