#include "dashboard/dashboardplatform.h"

namespace zentrova::platform {

// Qt asks Windows itself for the folder, which no variable moves.
void withApplicationDataBelow(const QString &, const std::function<void()> &make)
{
    make();
}

void releaseFreedMemory()
{
    // The Windows heap gives freed pages back by itself.
}

} // namespace zentrova::platform
