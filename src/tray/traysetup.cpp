/*
 * Builds the tray icon: finds an image path, creates the icon, fills its menu and routes its
 * clicks to the window. The image is read from the built-in resources and written to a private
 * copy, with another path to fall back on at each step that fails. A standard exception during
 * set-up is logged and ends in the window being brought up.
 */
#include "tray/traysetup.h"

#include "core/diagnosticlog.h"
#include "core/failure.h"
#include "core/locations.h"
#include "core/privatefiles.h"
#include "core/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

// Outside any namespace, as Qt's resource initialiser must be: the icons live in a static
// library, whose resource registration the linker would otherwise drop.
static void initIconResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace zentrova {

namespace {

const QString AppIconAsset = QStringLiteral(":/icons/app.ico");

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as failure, and flush() brings out errors that buffering would
    // otherwise hide until the file closes.
    return openPrivate(file, QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

void openMenuQuietly(TrayIcon &tray) noexcept
{
    try {
        tray.openMenu();
    } catch (...) {
        // A menu that will not open is no reason to disturb anything else; the next click retries.
    }
}

} // namespace

TrayIconSource defaultTrayIconSource()
{
    // Must run before the asset path is opened, since the resource is not found until it is
    // registered.
    initIconResources();
    return {AppIconAsset, trayIconCopyPath(),
            QDir::toNativeSeparators(QCoreApplication::applicationFilePath())};
}

QString prepareTrayIconPath(const TrayIconSource &source)
{
    QFile asset(source.asset);
    if (!asset.open(QIODevice::ReadOnly))
        return source.executable;
    const QByteArray bytes = asset.readAll();
    // readAll() returns whatever it got, so error() is what tells a broken read from a complete
    // one.
    if (asset.error() != QFileDevice::NoError)
        return source.executable;
    return writeFile(source.copy, bytes) ? source.copy : source.asset;
}

void _setupTray(TrayIcon &tray, WindowControl &window, const TrayIconSource &source,
                std::function<void()> quitApp)
{
    const QString iconPath = prepareTrayIconPath(source);
    try {
        tray.create(iconPath, TrayTooltip);
        tray.setMenu({
            TrayMenuItem::item(QStringLiteral("Open Zentrova"), [&window] { showWindow(window); }),
            TrayMenuItem::separator(),
            TrayMenuItem::item(QStringLiteral("Exit"), std::move(quitApp)),
        });
        // The tray is also the context object, so the connection ends with it; the window is
        // captured by reference and must outlive it.
        QObject::connect(&tray, &TrayIcon::event, &tray, [&tray, &window](const QString &name) {
            if (name == QLatin1String("click") || name == QLatin1String("double-click"))
                showWindow(window);
            else if (name == QLatin1String("right-click"))
                openMenuQuietly(tray);
        });
        _log(QStringLiteral("Tray ready"));
    } catch (const std::exception &failure) {
        _log(QStringLiteral("Tray setup failed: ") + QString::fromStdString(failure.what()));
        bringUpWindow(window);
    }
}

} // namespace zentrova
