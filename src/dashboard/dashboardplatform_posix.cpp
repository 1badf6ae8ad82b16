#include "dashboard/dashboardplatform.h"

#include <QFile>
#include <QScopeGuard>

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

} // namespace zentrova::platform
