#include "core/instanceguard.h"
#include "support/processwait.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

using namespace zentrova;
using namespace zentrova::testing;
using namespace std::chrono_literals;

namespace {

// Every wait on a probe runs the event loop (support/processwait.h says why). The limit is long
// enough for a probe to start under Wine on a loaded machine; only a fault waits it out.
constexpr auto ProbeLimit = 30s;

struct Paths {
    QTemporaryDir dir;
    QString lock = dir.filePath(QStringLiteral("Zentrova2/.instance.lock"));
    QString wake = dir.filePath(QStringLiteral("Zentrova2/.wake"));
};

QString probe()
{
    return qEnvironmentVariable("LOCKPROBE");
}

// Starts a process that takes the lock and keeps it until its stdin is closed; then it releases
// the lock ("hold"), crashes ("crash") or ends without releasing it ("leave").
void startHolder(QProcess &holder, const Paths &paths, const QString &mode = QStringLiteral("hold"))
{
    holder.start(probe(), {mode, paths.lock, paths.wake});
    QVERIFY2(waitForLine(holder, ProbeLimit), processReport(holder).constData());
    QCOMPARE(holder.readLine().trimmed(), QByteArray("taken"));
}

// The probe's exit code for one start: 0 when it took the lock, 3 when another process holds it,
// -1 when it did not end normally in time.
int tryLock(const Paths &paths)
{
    ChildProcess start;
    start.setProcessChannelMode(QProcess::ForwardedChannels);
    start.start(probe(), {QStringLiteral("try"), paths.lock, paths.wake});
    if (!waitForEnd(start, ProbeLimit) || start.exitStatus() != QProcess::NormalExit) {
        qWarning("The probe did not end normally: %s", processReport(start).constData());
        return -1;
    }
    return start.exitCode();
}

// Ends a holder or racer by closing its stdin, and tells whether it ended in time.
bool closeAndWait(QProcess &process)
{
    process.closeWriteChannel();
    if (waitForEnd(process, ProbeLimit))
        return true;
    qWarning("The probe did not end: %s", processReport(process).constData());
    return false;
}

// Starts a process that tries to take the lock again and again, as a crowd of starts would.
void startRacer(QProcess &racer, const Paths &paths)
{
    racer.start(probe(), {QStringLiteral("race"), paths.lock, paths.wake});
    QVERIFY2(waitForLine(racer, ProbeLimit), processReport(racer).constData());
    QCOMPARE(racer.readLine().trimmed(), QByteArray("racing"));
}

// The index of the first racer to say it took the lock, or -1 when none did in time.
int firstToTake(ChildProcess (&racers)[2])
{
    int first = -1;
    const auto saidSomething = [&racers, &first] {
        for (int index = 0; index < 2 && first < 0; ++index) {
            if (racers[index].canReadLine())
                first = index;
        }
        return first >= 0;
    };
    if (!waitUntil({&racers[0], &racers[1]}, saidSomething, ProbeLimit))
        return -1;
    return racers[first].readLine().trimmed() == "taken" ? first : -1;
}

} // namespace

class TestInstanceGuard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondStartLeavesOneEmptyWakeFile()
    {
        Paths paths;
        ChildProcess holder;
        startHolder(holder, paths);

        QCOMPARE(tryLock(paths), 3);
        QVERIFY(QFileInfo(paths.wake).isFile());
        QCOMPARE(QFileInfo(paths.wake).size(), 0);
        QCOMPARE(tryLock(paths), 3);
        QCOMPARE(tryLock(paths), 3);
        QCOMPARE(QDir(QFileInfo(paths.wake).path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

        QVERIFY(closeAndWait(holder));
        QCOMPARE(tryLock(paths), 0);
    }

    void staleLockOfAnEndedInstanceIsTakenOver_data()
    {
        QTest::addColumn<QString>("mode"); // the holder's, see startHolder; "kill": killed holding it
        QTest::addRow("killed") << QStringLiteral("kill");
        QTest::addRow("crashed") << QStringLiteral("crash");
        QTest::addRow("ended without releasing") << QStringLiteral("leave");
    }

    void staleLockOfAnEndedInstanceIsTakenOver()
    {
        QFETCH(QString, mode);
        Paths paths;
        ChildProcess holder;
        startHolder(holder, paths, mode == QLatin1String("kill") ? QStringLiteral("hold") : mode);
        QCOMPARE(tryLock(paths), 3);
        QVERIFY(QFile::remove(paths.wake)); // that start's wake signal
        if (mode == QLatin1String("kill"))
            holder.kill();
        else
            holder.closeWriteChannel();
        QVERIFY(waitForEnd(holder, ProbeLimit));
        QCOMPARE(holder.exitStatus(),
                 mode == QLatin1String("leave") ? QProcess::NormalExit : QProcess::CrashExit);
        QVERIFY(QFileInfo::exists(paths.lock));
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
            ChildProcess holder;
            startHolder(holder, paths);
            ChildProcess racers[2];
            startRacer(racers[0], paths);
            startRacer(racers[1], paths);

            QVERIFY(closeAndWait(holder));
            const int winner = firstToTake(racers);
            QVERIFY2(winner >= 0, "nobody took the released lock");
            // The other one is still trying, or holds a second lock by now.
            QProcess &loser = racers[1 - winner];
            QVERIFY(closeAndWait(loser));
            QCOMPARE(loser.readAll().trimmed(), QByteArray("gave up"));
            QCOMPARE(tryLock(paths), 3);

            QVERIFY(closeAndWait(racers[winner]));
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

    // A second start hands the desktop's token for it to the running instance, which takes it
    // before it brings its window up; the latest start's token wins, a start without one leaves
    // the one waiting, and what is no token is not taken for one.
    void wakeSignalCarriesTheSecondStartsToken_data()
    {
        QTest::addColumn<QStringList>("startTokens");
        QTest::addColumn<QStringList>("taken");
        QTest::addRow("none") << QStringList{QString()} << QStringList{};
        QTest::addRow("one") << QStringList{QStringLiteral("kwin-12")}
                             << QStringList{QStringLiteral("kwin-12")};
        QTest::addRow("startup id") << QStringList{QStringLiteral("host;1234;0;5_TIME87654")}
                                    << QStringList{QStringLiteral("host;1234;0;5_TIME87654")};
        QTest::addRow("the latest") << QStringList{QStringLiteral("first"), QStringLiteral("second")}
                                    << QStringList{QStringLiteral("second")};
        QTest::addRow("kept by a start without one")
            << QStringList{QStringLiteral("first"), QString()} << QStringList{QStringLiteral("first")};
        QTest::addRow("not text") << QStringList{QStringLiteral("bad token\u00e9")} << QStringList{};
        QTest::addRow("too long") << QStringList{QString(2000, QLatin1Char('x'))} << QStringList{};
    }

    void wakeSignalCarriesTheSecondStartsToken()
    {
        QFETCH(QStringList, startTokens);
        QFETCH(QStringList, taken);
        Paths paths;
        const QString holderLock = paths.lock;
        QCOMPARE(takeInstanceLock(holderLock, paths.wake), LockResult::Taken);
        for (const QString &token : std::as_const(startTokens)) {
            // The lock is this process's own: another open of the file cannot take it.
            QCOMPARE(takeInstanceLock(holderLock, paths.wake, token), LockResult::HeldElsewhere);
        }
        QStringList tokens;
        int shown = 0;
        checkWakeSignal(
            paths.wake, [&] { ++shown; }, [&](const QString &token) { tokens.append(token); });
        QCOMPARE(shown, 1);
        QCOMPARE(tokens, taken);
        QVERIFY(!QFileInfo::exists(paths.wake));
        releaseInstanceLock(holderLock);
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
