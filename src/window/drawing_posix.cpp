#include "window/drawing.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace zentrova {

// Mesa draws with a render node the user may open for reading and writing; without one it
// emulates the device.
bool graphicsDeviceReachable()
{
    const QDir devices(QStringLiteral("/dev/dri"));
    const QStringList nodes = devices.entryList({QStringLiteral("renderD*")}, QDir::System);
    for (const QString &node : nodes) {
        if (::access(QFile::encodeName(devices.filePath(node)).constData(), R_OK | W_OK) == 0)
            return true;
    }
    return false;
}

} // namespace zentrova
