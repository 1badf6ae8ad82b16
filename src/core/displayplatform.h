#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace zentrova {

// Why the display platform is the one it is.
enum class DisplayPlatformReason {
    // Nothing chosen: Qt picks its own.
    QtDefault,
    // The user named one in QT_QPA_PLATFORM.
    UserEnvironment,
    // The user named one with Qt's -platform argument.
    UserArgument,
    // XWayland, forced on a Wayland session: there Qt's Wayland platform cannot bring an
    // existing window to the front, and the program must.
    XWayland,
};

struct DisplayPlatformChoice {
    // The value to put in QT_QPA_PLATFORM before the application is made; empty to leave it.
    QString forced;
    DisplayPlatformReason reason = DisplayPlatformReason::QtDefault;
};

// Decides from the environment and the program's arguments (without the program's name) whether
// the display platform must be forced, respecting any the user chose.
DisplayPlatformChoice chooseDisplayPlatform(const QProcessEnvironment &environment,
                                            const QStringList &arguments);

// The log line that says which platform runs and why; runningPlatform is the one Qt started.
QString displayPlatformLogLine(DisplayPlatformReason reason, const QString &runningPlatform);

} // namespace zentrova
