/*
 * Drives a whole quit through an AppController built on fakes and checks the order of its steps:
 * the "Quitting" line is logged and the icon removed while the lock file still exists, and the
 * lock goes after that. The state in between is gone once the event loop ends, so the tray fake
 * records it from inside remove().
 */
#include "app/appcontroller.h"
#include "core/diagnosticlog.h"
#include "core/instanceguard.h"
#include "support/fakebrowser.h"
#include "support/fakenotifier.h"
#include "support/faketrayicon.h"
#include "support/fakewindow.h"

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
        // Set before the controller is built, so that a lookup of APPDATA lands in the temporary
        // directory.
        qputenv("APPDATA", dir.path().toLocal8Bit());
        const QString lock = dir.filePath(QStringLiteral("Zentrova2/.instance.lock"));
        const QString wake = dir.filePath(QStringLiteral("Zentrova2/.wake"));
        const QString log = dir.filePath(QStringLiteral("Zentrova2/app.log"));
        setLogPath(log);
        QCOMPARE(takeInstanceLock(lock, wake), LockResult::Taken);
        auto orderChecking = std::make_unique<OrderCheckingTray>();
        // Ownership moves to the controller below; this reference stays usable for the paths and
        // the recorded state while the controller lives.
        OrderCheckingTray &tray = *orderChecking;
        tray.logPath = log;
        tray.lockPath = lock;
        FakeWindow window;
        AppController controller(std::make_unique<FakeBrowser>(), std::move(orderChecking),
                                 std::make_unique<FakeNotifier>(), window, false, QStringList(),
                                 dir.filePath(QStringLiteral("spool")));

        QEventLoop loop;
        // Both timers fire only once loop.exec() runs. If the quit does not end the loop, exit(7)
        // does so after 10 seconds, and the test fails with 7 against 0 instead of hanging.
        QTimer::singleShot(0, &loop, [&] { controller._quitApp(); });
        QTimer::singleShot(10000, &loop, [&] { loop.exit(7); });
        QCOMPARE(loop.exec(), 0);

        QVERIFY(tray.removed);
        QVERIFY(tray.logAtRemoval.endsWith("] Quitting\n"));
        QVERIFY(tray.lockPresentAtRemoval);
        QVERIFY(!QFileInfo::exists(lock));
        // The lock is really let go: the next start takes it.
        QCOMPARE(takeInstanceLock(lock, wake), LockResult::Taken);
        QVERIFY(!QFileInfo::exists(wake));
        releaseInstanceLock(lock);
    }
};

QTEST_MAIN(TestQuit)
#include "test_quit.moc"
