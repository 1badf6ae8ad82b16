#include "core/locations.h"

#include <QCoreApplication>
#include <QDir>
#include <QOperatingSystemVersion>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

using namespace zentrova;

namespace {

// The expected paths are written with "/" and compared in the system's own form.
QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

bool onWindows()
{
    return QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows;
}

// The user this process runs as, where users have numbers: a file it makes is the user's.
uint userId()
{
    QTemporaryFile own;
    return own.open() ? QFileInfo(own.fileName()).ownerId() : uint(-1);
}

} // namespace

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
        qputenv(variable.constData(), native(QStringLiteral("/home/u/roaming")).toUtf8());
        QCOMPARE(DataFolder(), native(QStringLiteral("/home/u/roaming/Zentrova2")));
        QCOMPARE(_logPath(), native(QStringLiteral("/home/u/roaming/Zentrova2/app.log")));
        QCOMPARE(_lockPath(), native(QStringLiteral("/home/u/roaming/Zentrova2/.instance.lock")));
        QCOMPARE(_wakePath(), native(QStringLiteral("/home/u/roaming/Zentrova2/.wake")));
    }

    void readsAppDataAfresh()
    {
        qputenv("APPDATA", native(QStringLiteral("/first")).toUtf8());
        QCOMPARE(DataFolder(), native(QStringLiteral("/first/Zentrova2")));
        qputenv("APPDATA", native(QStringLiteral("/second")).toUtf8());
        QCOMPARE(_wakePath(), native(QStringLiteral("/second/Zentrova2/.wake")));
    }

    void fallsBackToTheUserDataFolder()
    {
        // Windows' per-user local data folder, which the system names in LOCALAPPDATA; on the
        // Linux desktops the XDG data home.
        QString userData = qEnvironmentVariable("LOCALAPPDATA");
        QTemporaryDir xdg;
        if (!onWindows()) {
            qputenv("XDG_DATA_HOME", xdg.path().toUtf8());
            userData = xdg.path();
        }
        QVERIFY(!userData.isEmpty());
        QCOMPARE(DataFolder(), native(userData + QStringLiteral("/Zentrova2")));
        QCOMPARE(_lockPath(), native(userData + QStringLiteral("/Zentrova2/.instance.lock")));
        qunsetenv("XDG_DATA_HOME");
    }

    void fixedLocations()
    {
        QCOMPARE(SpoolFolder(), onWindows() ? QStringLiteral("C:\\ProgramData\\Zentrova2\\spool")
                                            : QStringLiteral("/var/spool/zentrova2/%1").arg(userId()));
        QCOMPARE(converterFolder(),
                 native(QCoreApplication::applicationDirPath() + QStringLiteral("/gs/bin/")));
        // Windows gives each user a temporary folder; elsewhere all users share one, so the copy
        // goes into the user's own data folder.
        QCOMPARE(trayIconCopyPath(), onWindows()
                                         ? native(QDir::tempPath() + QStringLiteral("/zentrova_tray.ico"))
                                         : DataFolder() + QStringLiteral("/zentrova_tray.ico"));
        QCOMPARE(LoginPage().toString(), DashboardHost().toString() + QStringLiteral("/login/app.php"));
        QCOMPARE(SendingPage().toString(), DashboardHost().toString() + QStringLiteral("/sending/app.php"));
        QCOMPARE(DashboardHost().scheme(), QStringLiteral("https"));
    }
};

QTEST_GUILESS_MAIN(TestLocations)
#include "test_locations.moc"
