#include "core/instanceguard.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace zentrova;

namespace {

struct Paths {
    QTemporaryDir dir;
    QString lock = dir.filePath(QStringLiteral("Zentrova2/.instance.lock"));
    QString wake = dir.filePath(QStringLiteral("Zentrova2/.wake"));
};

QString probe()
{
    return qEnvironmentVariable("LOCKPROBE");
}

// Starts a process that takes the lock and keeps it until its stdin is closed.
void startHolder(QProcess &holder, const Paths &paths)
{
    holder.start(probe(), {QStringLiteral("hold"), paths.lock, paths.wake});
    QVERIFY(holder.waitForReadyRead(5000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("taken"));
}

int tryLock(const Paths &paths)
{
    return QProcess::execute(probe(), {QStringLiteral("try"), paths.lock, paths.wake});
}

// Starts a process that tries to take the lock again and again, as a crowd of starts would.
void startRacer(QProcess &racer, const Paths &paths)
{
    racer.start(probe(), {QStringLiteral("race"), paths.lock, paths.wake});
    QVERIFY(racer.waitForReadyRead(5000));
    QCOMPARE(racer.readLine().trimmed(), QByteArray("racing"));
}

// The index of the first racer to say it took the lock, or -1 when none did in time.
int firstToTake(QProcess (&racers)[2])
{
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        for (int index = 0; index < 2; ++index) {
            if (racers[index].canReadLine() || racers[index].waitForReadyRead(5))
                return racers[index].readLine().trimmed() == "taken" ? index : -1;
        }
    }
    return -1;
}

} // namespace

class TestInstanceGuard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondStartLeavesOneEmptyWakeFile()
    {
        Paths paths;
        QProcess holder;
        startHolder(holder, paths);

        QCOMPARE(tryLock(paths), 3);
        QVERIFY(QFileInfo(paths.wake).isFile());
        QCOMPARE(QFileInfo(paths.wake).size(), 0);
        QCOMPARE(tryLock(paths), 3);
        QCOMPARE(tryLock(paths), 3);
        QCOMPARE(QDir(QFileInfo(paths.wake).path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(5000));
        QCOMPARE(tryLock(paths), 0);
    }

    void staleLockOfAKilledInstanceIsTakenOver()
    {
        Paths paths;
        QProcess holder;
        startHolder(holder, paths);
        holder.kill();
        QVERIFY(holder.waitForFinished(5000));
        // Written once the holder has ended: Windows refuses writes into a range another
        // handle has locked.
        {
            QFile lock(paths.lock);
            QVERIFY(lock.open(QIODevice::Append));
            QCOMPARE(lock.write("leftover"), qint64(8));
            QVERIFY(lock.flush());
        }
        QCOMPARE(QFileInfo(paths.lock).size(), 8);

        QCOMPARE(tryLock(paths), 0);
        QCOMPARE(QFileInfo(paths.lock).size(), 0);
        QVERIFY(!QFileInfo::exists(paths.wake));
    }

    void releaseLetsTheNextStartIn()
    {
        Paths paths;
        QCOMPARE(takeInstanceLock(paths.lock, paths.wake), LockResult::Taken);
        QCOMPARE(tryLock(paths), 3);

        releaseInstanceLock(paths.lock);
        QVERIFY(!QFileInfo::exists(paths.lock));
        QCOMPARE(tryLock(paths), 0);
        releaseInstanceLock(paths.lock); // nothing held any more: harmless
    }

    // Releasing deletes the lock file. Starts racing that release must never both end up
    // holding a lock, one on the deleted file and one on a new file at the path.
    void releaseRacedAgainstTwoStartsLeavesOneHolder()
    {
        Paths paths;
        for (int round = 0; round < 30; ++round) {
            QProcess holder;
            startHolder(holder, paths);
            QProcess racers[2];
            startRacer(racers[0], paths);
            startRacer(racers[1], paths);

            holder.closeWriteChannel();
            QVERIFY(holder.waitForFinished(5000));
            const int winner = firstToTake(racers);
            QVERIFY2(winner >= 0, "nobody took the released lock");
            // The other one is still trying, or holds a second lock by now.
            QProcess &loser = racers[1 - winner];
            loser.closeWriteChannel();
            QVERIFY(loser.waitForFinished(5000));
            QCOMPARE(loser.readAll().trimmed(), QByteArray("gave up"));
            QCOMPARE(tryLock(paths), 3);

            racers[winner].closeWriteChannel();
            QVERIFY(racers[winner].waitForFinished(5000));
            QVERIFY2(!QFileInfo::exists(paths.lock), "a release leaves no lock file behind");
        }
    }

    void wakeCheckConsumesTheSignalOnce()
    {
        Paths paths;
        QVERIFY(QDir().mkpath(QFileInfo(paths.wake).path()));
        QFile(paths.wake).open(QIODevice::WriteOnly);
        int shown = 0;
        const auto show = [&shown] { ++shown; };

        checkWakeSignal(paths.wake, show);
        QCOMPARE(shown, 1);
        QVERIFY(!QFileInfo::exists(paths.wake));
        checkWakeSignal(paths.wake, show);
        QCOMPARE(shown, 1);
    }

    void uncreatableFolderFails()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("Zentrova2")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 takeInstanceLock(dir.filePath(QStringLiteral("Zentrova2/.instance.lock")),
                                                  dir.filePath(QStringLiteral("Zentrova2/.wake"))));
    }
};

QTEST_GUILESS_MAIN(TestInstanceGuard)
#include "test_instanceguard.moc"
