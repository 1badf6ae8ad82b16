#include "dashboard/dashboardplatform.h"

#include <windows.h>

namespace zentrova::platform {

// Qt asks Windows itself for the folder, which no variable moves.
void withApplicationDataBelow(const QString &, const std::function<void()> &make)
{
    make();
}

void releaseIdleMemory()
{
    // The Windows heap gives freed pages back by itself; what the process no longer touches
    // leaves its working set, for the system to reuse first.
    SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

} // namespace zentrova::platform
