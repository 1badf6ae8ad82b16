/*
 * Tells a running process from an ended one by a wait of no length on its handle, signalled at the
 * end.
 */
#include "support/processstate.h"

#include <windows.h>

namespace zentrova::testing {

bool isProcessRunning(qint64 pid)
{
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return false;
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

} // namespace zentrova::testing
