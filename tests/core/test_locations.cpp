#include "core/locations.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace zentrova;

class TestLocations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        qunsetenv("APPDATA");
        qunsetenv("AppData");
        qunsetenv("appdata");
    }

    void followsAppData_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addRow("APPDATA") << QByteArray("APPDATA");
        QTest::addRow("AppData") << QByteArray("AppData");
        QTest::addRow("appdata") << QByteArray("appdata");
    }

    void followsAppData()
    {
        QFETCH(QByteArray, variable);
        qputenv(variable.constData(), "/home/u/roaming");
        QCOMPARE(DataFolder(), QStringLiteral("/home/u/roaming/Zentrova2"));
        QCOMPARE(_logPath(), QStringLiteral("/home/u/roaming/Zentrova2/app.log"));
        QCOMPARE(_lockPath(), QStringLiteral("/home/u/roaming/Zentrova2/.instance.lock"));
        QCOMPARE(_wakePath(), QStringLiteral("/home/u/roaming/Zentrova2/.wake"));
    }

    void readsAppDataAfresh()
    {
        qputenv("APPDATA", "/first");
        QCOMPARE(DataFolder(), QStringLiteral("/first/Zentrova2"));
        qputenv("APPDATA", "/second");
        QCOMPARE(_wakePath(), QStringLiteral("/second/Zentrova2/.wake"));
    }

    void fallsBackToTheUserDataFolder()
    {
        QTemporaryDir xdg;
        qputenv("XDG_DATA_HOME", xdg.path().toUtf8());
        QCOMPARE(DataFolder(), xdg.path() + QStringLiteral("/Zentrova2"));
        QCOMPARE(_lockPath(), xdg.path() + QStringLiteral("/Zentrova2/.instance.lock"));
        qunsetenv("XDG_DATA_HOME");
    }

    void fixedLocations()
    {
        QCOMPARE(SpoolFolder(), QStringLiteral("/var/spool/zentrova2/") + QString::number(::getuid()));
        QVERIFY(trayIconCopyPath().endsWith(QStringLiteral("/zentrova_tray.ico")));
        QCOMPARE(LoginPage().toString(), DashboardHost().toString() + QStringLiteral("/login/app.php"));
        QCOMPARE(SendingPage().toString(), DashboardHost().toString() + QStringLiteral("/sending/app.php"));
        QCOMPARE(DashboardHost().scheme(), QStringLiteral("https"));
    }
};

QTEST_GUILESS_MAIN(TestLocations)
#include "test_locations.moc"
