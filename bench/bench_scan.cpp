// One scan of a spool folder holding N entries, a tenth of them print jobs, against the floor of
// a bare readdir plus one stat per entry over the same folder. Every print job is first claimed
// by a conversion that never ends, so the scans measured find, filter and order the folder and
// pass over the jobs in flight, as the scans of a busy program do.
//
// Output: one line per size, "scan <entries> <scan us> <floor us> <ratio>", medians of the runs.
#include "core/diagnosticlog.h"
#include "pipeline/spoolwatcher.h"

#include <QCoreApplication>
#include <QCoroTimer>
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

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void fillFolder(const QString &folder, int entries)
{
    for (int i = 0; i < entries; ++i) {
        const QString suffix = i % 10 == 0 ? QStringLiteral("ps") : QStringLiteral("tmp");
        QFile file(folder + QStringLiteral("/entry-%1.").arg(i) + suffix);
        file.open(QIODevice::WriteOnly);
        file.write("x");
    }
}

double floorMicroseconds(const QString &folder)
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

QCoro::Task<> nothing(QString)
{
    co_return;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = 21;
    std::printf("%-8s %9s %12s %12s %8s\n", "stage", "entries", "program us", "floor us", "ratio");
    for (const int entries : {10, 1000, 10000}) {
        QTemporaryDir root;
        const QString spool = root.filePath(QStringLiteral("spool"));
        QDir().mkpath(spool);
        fillFolder(spool, entries);
        setLogPath(root.filePath(QStringLiteral("app.log")));

        SpoolWatcher watcher(spool, root.filePath(QStringLiteral(".wake")), {neverEnding, nothing, [] {}});
        std::vector<QCoro::Task<bool>> claims;
        for (int job = 0; job < (entries + 9) / 10; ++job)
            claims.push_back(watcher._processSpoolFiles());

        std::vector<double> scans;
        std::vector<double> floors;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            auto scan = watcher._processSpoolFiles();
            scans.push_back(timer.nsecsElapsed() / 1000.0);
            if (!scan.isReady())
                qFatal("a scan was expected to find every job in flight");
            floors.push_back(floorMicroseconds(spool));
        }
        const double program = median(scans);
        const double floor = median(floors);
        std::printf("%-8s %9d %12.0f %12.0f %8.2f\n", "scan", entries, program, floor, program / floor);
    }
    return 0;
}
