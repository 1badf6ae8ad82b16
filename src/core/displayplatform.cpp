#include "core/displayplatform.h"

namespace zentrova {

namespace {

const QString PlatformVariable = QStringLiteral("QT_QPA_PLATFORM");
const QString XcbPlatform = QStringLiteral("xcb");
// Qt tries the platforms in turn, so a session whose XWayland is gone still starts, on Wayland.
const QString XWaylandFirst = QStringLiteral("xcb;wayland");

// Read as Qt reads its own: "--platform" is "-platform", the name is the next argument, and a
// "-platform" without one is ignored. Qt takes no "-platform=name".
bool hasPlatformArgument(const QStringList &arguments)
{
    for (qsizetype index = 0; index + 1 < arguments.size(); ++index) {
        QStringView argument = arguments.at(index);
        if (argument.startsWith(u"--"))
            argument = argument.mid(1);
        if (argument == u"-platform")
            return true;
    }
    return false;
}

// Where Qt goes to Wayland first: it compares the session type exactly and takes WAYLAND_DISPLAY
// as soon as it is set, even empty.
bool isWaylandSession(const QProcessEnvironment &environment)
{
    return environment.value(QStringLiteral("XDG_SESSION_TYPE")) == u"wayland" ||
           environment.contains(QStringLiteral("WAYLAND_DISPLAY"));
}

} // namespace

DisplayPlatformChoice chooseDisplayPlatform(const QProcessEnvironment &environment,
                                            const QStringList &arguments)
{
    // Qt reads the argument after the variable, so the argument wins when both are given.
    if (hasPlatformArgument(arguments))
        return {QString(), DisplayPlatformReason::UserArgument};
    // Qt ignores an empty variable, and so does the choice.
    if (!environment.value(PlatformVariable).isEmpty())
        return {QString(), DisplayPlatformReason::UserEnvironment};
    if (isWaylandSession(environment) && !environment.value(QStringLiteral("DISPLAY")).isEmpty())
        return {XWaylandFirst, DisplayPlatformReason::XWayland};
    return {QString(), DisplayPlatformReason::QtDefault};
}

QString displayPlatformLogLine(DisplayPlatformReason reason, const QString &runningPlatform)
{
    const QString line = QStringLiteral("Display platform: ") + runningPlatform;
    switch (reason) {
    case DisplayPlatformReason::QtDefault:
        return line;
    case DisplayPlatformReason::UserEnvironment:
        return line + QStringLiteral(" (chosen by QT_QPA_PLATFORM)");
    case DisplayPlatformReason::UserArgument:
        return line + QStringLiteral(" (chosen by -platform)");
    case DisplayPlatformReason::XWayland:
        if (runningPlatform == XcbPlatform)
            return line + QStringLiteral(
                              " (XWayland, chosen on a Wayland session so the window can come to the front)");
        return line +
               QStringLiteral(" (XWayland could not be reached, so the window may not come to the front)");
    }
    return line;
}

} // namespace zentrova
