/*
 * Runs the quit step inside a live event loop and checks its order: the closing log line is on
 * disk before the icon goes, and the lock file is still there at that moment and gone afterwards.
 * The tray double takes both readings from within its own removal, since neither can be told apart
 * once the loop has ended.
 */
#include "core/diagnosticlog.h"
#include "core/instanceguard.h"
#include "support/faketrayicon.h"
#include "tray/quit.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zentrova;
using namespace zentrova::testing;

// Records, at the moment the icon is removed, what the log and the lock look like then.
class OrderCheckingTray : public FakeTrayIcon {
public:
    QString logPath;
    QString lockPath;
    QByteArray logAtRemoval;
    bool lockPresentAtRemoval = false;

    void remove() noexcept override
    {
        FakeTrayIcon::remove();
        QFile log(logPath);
        if (log.open(QIODevice::ReadOnly))
            logAtRemoval = log.readAll();
        lockPresentAtRemoval = QFileInfo::exists(lockPath);
    }
};

class TestQuit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exitLogsRemovesReleasesAndEndsWithZero()
    {
        QTemporaryDir dir;
        const QString lock = dir.filePath(QStringLiteral("Zentrova2/.instance.lock"));
        const QString wake = dir.filePath(QStringLiteral("Zentrova2/.wake"));
        const QString log = dir.filePath(QStringLiteral("Zentrova2/app.log"));
        setLogPath(log);
        QCOMPARE(takeInstanceLock(lock, wake), LockResult::Taken);
        OrderCheckingTray tray;
        tray.logPath = log;
        tray.lockPath = lock;

        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] { _quitApp(tray, lock); });
        // Stops a loop that nothing else ends. 7 differs from the expected 0, so the comparison
        // fails instead of the test hanging.
        QTimer::singleShot(10000, &loop, [&] { loop.exit(7); });
        QCOMPARE(loop.exec(), 0);

        QVERIFY(tray.removed);
        // Matching the end, newline included, means no other entry may follow this one before the
        // icon goes.
        QVERIFY(tray.logAtRemoval.endsWith("] Quitting\n"));
        QVERIFY(tray.lockPresentAtRemoval);
        QVERIFY(!QFileInfo::exists(lock));
        // The lock is really let go: the next start takes it.
        QCOMPARE(takeInstanceLock(lock, wake), LockResult::Taken);
        QVERIFY(!QFileInfo::exists(wake));
        releaseInstanceLock(lock);
    }
};

QTEST_GUILESS_MAIN(TestQuit)
#include "test_quit.moc"
