#include "core/diagnosticlog.h"

#include "core/privatefiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace zentrova {

namespace {

QString &currentLogPath()
{
    static QString path;
    return path;
}

qint64 &currentSizeLimit()
{
    static qint64 limit = LogSizeLimit;
    return limit;
}

// The full file becomes the ".1" file, replacing the one before it. A failure leaves the file
// where it is, to be tried again at the next entry.
void moveAside(QFile &file)
{
    file.close();
    const QString earlier = file.fileName() + QStringLiteral(".1");
    QFile::remove(earlier);
    QFile::rename(file.fileName(), earlier);
}

} // namespace

void setLogPath(const QString &path, qint64 sizeLimit)
{
    currentLogPath() = path;
    currentSizeLimit() = sizeLimit;
}

QString logPath()
{
    return currentLogPath();
}

QByteArray formatLogEntry(std::chrono::system_clock::time_point time, const QString &message)
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<microseconds>(time.time_since_epoch());
    const auto milliseconds = floor<std::chrono::milliseconds>(sinceEpoch);
    const auto microseconds = (sinceEpoch - milliseconds).count();

    QString stamp = QDateTime::fromMSecsSinceEpoch(milliseconds.count(), Qt::LocalTime)
                        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (microseconds != 0)
        stamp += QStringLiteral("%1").arg(microseconds, 3, 10, QLatin1Char('0'));

    return (QLatin1Char('[') + stamp + QLatin1String("] ") + message + QLatin1Char('\n')).toUtf8();
}

void _log(const QString &message)
{
    try {
        const QString path = currentLogPath();
        if (path.isEmpty())
            return;
        const QByteArray entry = formatLogEntry(std::chrono::system_clock::now(), message);
        makePrivateFolder(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!openPrivate(file, QIODevice::WriteOnly | QIODevice::Append))
            return;
        // The entry that would take the file past its limit starts a fresh one, or, when the
        // file cannot be moved aside, goes where it would have gone anyway.
        if (file.size() > 0 && file.size() + entry.size() > currentSizeLimit()) {
            moveAside(file);
            if (!openPrivate(file, QIODevice::WriteOnly | QIODevice::Append))
                return;
        }
        file.write(entry);
    } catch (...) {
        // Logging must never take the caller down; the entry is simply lost.
    }
}

} // namespace zentrova
