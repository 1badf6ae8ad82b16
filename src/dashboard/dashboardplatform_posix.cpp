#include "dashboard/dashboardplatform.h"

#include <QFile>
#include <QScopeGuard>

#include <malloc.h>

namespace zentrova::platform {

void withApplicationDataBelow(const QString &folder, const std::function<void()> &make)
{
    const char *const name = "XDG_DATA_HOME";
    const bool wasSet = qEnvironmentVariableIsSet(name);
    const QByteArray earlier = qgetenv(name);
    qputenv(name, QFile::encodeName(folder));
    const auto restore = qScopeGuard([&] {
        if (wasSet)
            qputenv(name, earlier);
        else
            qunsetenv(name);
    });
    make();
}

void releaseFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace zentrova::platform
