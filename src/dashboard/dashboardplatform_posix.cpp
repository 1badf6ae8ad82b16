#include "dashboard/dashboardplatform.h"

#include <QFile>
#include <QScopeGuard>

#include <malloc.h>
#include <sys/mman.h>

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

namespace {

// A mapping of a program file the process only reads, as /proc/self/maps lists it: "start-end
// perms offset device inode path". Anonymous memory, writable mappings (whose written pages are
// the process's own data), devices and shared memory (the X server's, the renderer's) are not.
bool isReadOnlyFileMapping(const QList<QByteArray> &fields)
{
    if (fields.size() < 6 || fields.at(1).size() < 2 || fields.at(1).at(1) != '-' || fields.at(4) == "0")
        return false;
    const QByteArray &path = fields.at(5);
    return path.startsWith('/') && !path.startsWith("/dev/") && !path.startsWith("/memfd:") &&
           !path.startsWith("/SYSV");
}

void pageOutUnsharedFilePages()
{
#ifdef MADV_PAGEOUT
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = maps.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (!isReadOnlyFileMapping(fields))
            continue;
        const QList<QByteArray> range = fields.at(0).split('-');
        bool startRead = false;
        bool endRead = false;
        const quintptr start = range.value(0).toULongLong(&startRead, 16);
        const quintptr end = range.value(1).toULongLong(&endRead, 16);
        // The kernel leaves every page another process maps as it is; a mapping gone meanwhile
        // only fails.
        if (startRead && endRead && end > start)
            ::madvise(reinterpret_cast<void *>(start), end - start, MADV_PAGEOUT);
    }
#endif
}

} // namespace

void releaseIdleMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    pageOutUnsharedFilePages();
}

} // namespace zentrova::platform
