/*
 * Tells from a process handle whether the process still runs.
 */
#include "pipeline/processliveness.h"

#include <windows.h>

namespace zentrova {

bool isProcessRunning(qint64 pid)
{
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process)
        // Denied: it runs, as another user.
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    // An exited process whose handles are still held can be opened, but is signalled; only a
    // timeout means it runs.
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

} // namespace zentrova
