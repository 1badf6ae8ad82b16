// Runs on a private display without any notification area (trayhost.py --no-tray).
#include "core/diagnosticlog.h"
#include "core/failure.h"
#include "support/fakewindow.h"
#include "tray/systemtrayicon.h"
#include "tray/traysetup.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zentrova;
using namespace zentrova::testing;

// Covers the real icon class where the platform offers no tray: setup must log the reason, bring
// up the window as the remaining way in, and leave no icon object behind.
class TestSystemTrayIconWithoutTray : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void setUpFailsPlainlyAndShowsTheWindow()
    {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("app.log"));
        setLogPath(log);
        TrayIconSource source = defaultTrayIconSource();
        source.copy = dir.filePath(QStringLiteral("zentrova_tray.ico"));
        SystemTrayIcon tray;
        FakeWindow window;

        // The callback fails the test if it runs, since a failed setup must not end the program.
        _setupTray(tray, window, source, [] { QFAIL("nothing to quit through"); });

        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray entries = file.readAll();
        QVERIFY2(entries.endsWith("] Tray setup failed: No system tray available\n"), entries.constData());
        // One newline means one entry, so the failure is logged once and no ready message precedes
        // it.
        QCOMPARE(entries.count('\n'), 1);
        QCOMPARE(window.calls, QStringList({QStringLiteral("show"), QStringLiteral("focus")}));
        // Null rather than merely hidden, which is why the removal below has to cope with having
        // no icon.
        QVERIFY(!tray.systemIcon());
        tray.remove(); // nothing to remove: harmless
    }
};

QTEST_MAIN(TestSystemTrayIconWithoutTray)
#include "test_systemtrayicon_notray.moc"
