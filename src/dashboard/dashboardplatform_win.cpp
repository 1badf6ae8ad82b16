#include "dashboard/dashboardplatform.h"

namespace zentrova::platform {

// Qt asks Windows itself for the folder, which no variable moves.
void withApplicationDataBelow(const QString &, const std::function<void()> &make)
{
    make();
}

} // namespace zentrova::platform
