// One scan of a spool folder holding N entries, a tenth of them print jobs, against the floor of
// a bare readdir plus one stat per entry over the same folder. Every print job is first claimed
// by a conversion that never ends, so the scans measured find, filter and order the folder and
// pass over the jobs in flight, as the scans of a busy program do.
//
// Usage: bench_scan [runs] [entries...]   (default 21 runs of 10, 1000 and 10000 entries)
#include "benchsupport.h"
#include "core/diagnosticlog.h"
#include "pipeline/spoolwatcher.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zentrova;
using namespace zentrova::bench;

namespace {

// The files are dated an hour back, so that every job is complete by the quiet-time rule at the
// first scan, however quickly the folder was filled: a job that turned ready only during the
// measured scans would start its road there.
void fillFolder(const QString &folder, int entries)
{
    const QDateTime written = QDateTime::currentDateTime().addSecs(-3600);
    for (int i = 0; i < entries; ++i) {
        const QString suffix = i % 10 == 0 ? QStringLiteral("ps") : QStringLiteral("tmp");
        QFile file(folder + QStringLiteral("/entry-%1.").arg(i) + suffix);
        if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1 || !file.flush() ||
            !file.setFileTime(written, QFileDevice::FileModificationTime))
            qFatal("cannot fill the spool folder: %s", qPrintable(file.errorString()));
    }
}

// Not inlined, so that callgrind can count each alone (--toggle-collect=*floorMicroseconds*).
[[gnu::noinline]] double floorMicroseconds(const QString &folder)
{
    QElapsedTimer timer;
    timer.start();
    const QByteArray path = QFile::encodeName(folder);
    DIR *dir = opendir(path.constData());
    std::vector<timespec> times;
    while (dirent *entry = readdir(dir)) {
        struct stat info;
        if (fstatat(dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode))
            times.push_back(info.st_mtim);
    }
    closedir(dir);
    return timer.nsecsElapsed() / 1000.0;
}

QCoro::Task<std::optional<QString>> neverEnding(QString)
{
    QTimer timer;
    timer.start(std::chrono::hours(1));
    co_await timer;
    co_return std::nullopt;
}

QCoro::Task<HandoverOutcome> nothing(QString, qint64, std::function<void(bool)>)
{
    co_return HandoverOutcome::reached();
}

[[gnu::noinline]] double scanMicroseconds(SpoolWatcher &watcher)
{
    QElapsedTimer timer;
    timer.start();
    auto scan = watcher._processSpoolFiles();
    const double elapsed = timer.nsecsElapsed() / 1000.0;
    if (!scan.isReady())
        qFatal("a scan was expected to find every job in flight");
    return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 21;
    std::vector<int> sizes;
    for (int index = 2; index < argc; ++index)
        sizes.push_back(atoi(argv[index]));
    if (sizes.empty())
        sizes = {10, 1000, 10000};
    for (const int entries : sizes) {
        QTemporaryDir root;
        const QString spool = root.filePath(QStringLiteral("spool"));
        QDir().mkpath(spool);
        fillFolder(spool, entries);
        setLogPath(root.filePath(QStringLiteral("app.log")));

        SpoolWatcher watcher(spool, {neverEnding, nothing, {}});
        std::vector<QCoro::Task<bool>> claims;
        for (int job = 0; job < (entries + 9) / 10; ++job) {
            claims.push_back(watcher._processSpoolFiles());
            // A scan that ended found no job left to claim: the measured scans would not be
            // those of a busy program.
            if (claims.back().isReady())
                qFatal("job %d of %d was not claimed by its scan", job + 1, (entries + 9) / 10);
        }

        std::vector<double> scans;
        std::vector<double> floors;
        for (int run = 0; run < runs; ++run) {
            scans.push_back(scanMicroseconds(watcher));
            floors.push_back(floorMicroseconds(spool));
        }
        const double program = median(scans);
        const double floor = median(floors);
        // Per entry as well, to show how the cost grows with the count.
        const auto figure = [entries](double us) {
            return QStringLiteral("%1 us (%2 us/entry)").arg(us, 0, 'f', 0).arg(us / entries, 0, 'f', 2);
        };
        printRow(QStringLiteral("scan"), QStringLiteral("%1 entries").arg(entries), figure(program),
                 figure(floor), ratioText(program, floor));
    }
    return 0;
}
