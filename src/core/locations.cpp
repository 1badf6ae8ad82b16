/*
 * Builds the program's file paths and page addresses afresh on each call, caching no result. The
 * log, lock and wake paths share one chain: appDataBase() picks the base, DataFolder() adds the
 * program's folder, and each adds its file name.
 */
#include "core/locations.h"

#include "core/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace zentrova {

namespace {

const QString AppDataVariable = QStringLiteral("APPDATA");
const QString DataFolderName = QStringLiteral("Zentrova2");

} // namespace

QString appDataBase()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The exact spelling wins over any variant in another case.
    if (environment.contains(AppDataVariable))
        return environment.value(AppDataVariable);
    // Windows matches variable names in any case; do the same everywhere.
    const QStringList names = environment.keys();
    for (const QString &name : names) {
        if (name.compare(AppDataVariable, Qt::CaseInsensitive) == 0)
            return environment.value(name);
    }
    // The generic location carries no application name, so DataFolder() adds the only program
    // folder.
    return QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString joinPath(const QString &folder, const QString &name)
{
    return folder + platform::pathSeparator() + name;
}

QString DataFolder()
{
    return joinPath(appDataBase(), DataFolderName);
}

QString _logPath()
{
    return joinPath(DataFolder(), QStringLiteral("app.log"));
}

QString _lockPath()
{
    return joinPath(DataFolder(), QStringLiteral(".instance.lock"));
}

QString _wakePath()
{
    // Must share the lock file's folder: takeInstanceLock creates only that one before leaving the
    // wake file.
    return joinPath(DataFolder(), QStringLiteral(".wake"));
}

QString SpoolFolder()
{
    return platform::spoolFolder();
}

QString converterFolder()
{
    // joinPath adds no closing separator, so the promised one must come from converterSubfolder().
    return joinPath(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()),
                    platform::converterSubfolder());
}

QString trayIconCopyPath()
{
    return joinPath(platform::trayIconFolder(DataFolder()), QStringLiteral("zentrova_tray.ico"));
}

QUrl DashboardHost()
{
    return QUrl(QStringLiteral(ZENTROVA_DASHBOARD_HOST));
}

QUrl LoginPage()
{
    // Joined at compile time, so the macro must be a string literal without a trailing slash.
    return QUrl(QStringLiteral(ZENTROVA_DASHBOARD_HOST "/login/app.php"));
}

QUrl SendingPage()
{
    return QUrl(QStringLiteral(ZENTROVA_DASHBOARD_HOST "/sending/app.php"));
}

} // namespace zentrova
