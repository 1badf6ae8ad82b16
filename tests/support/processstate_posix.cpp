/*
 * Asks the kernel for a pid with signal 0, which delivers nothing, then reads its state.
 */
#include "support/processstate.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>
#include <sys/types.h>

namespace zentrova::testing {

bool isProcessRunning(qint64 pid)
{
    if (::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The name may hold a ')' itself: "7 (a) b) Z" has its state after the last.
    const qsizetype afterName = line.lastIndexOf(')');
    return afterName < 0 || line.mid(afterName + 2, 1) != "Z";
}

} // namespace zentrova::testing
