#include "app/startup.h"

#include "app/app.h"
#include "core/displayplatform.h"
#include "core/failure.h"
#include "core/instanceguard.h"
#include "core/locations.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/windowcontrol.h"
#include "dashboard/browserenvironment.h"
#include "window/drawing.h"
#include "window/mainwindow.h"
#include "window/windowactivation.h"

#include <QApplication>

#include <cstdio>

namespace zentrova {

bool isHiddenStart(const QStringList &arguments)
{
    return arguments.contains(HiddenArgument);
}

int runProgram(int argc, char *argv[], ProgramTimings timings)
{
    // Read before the toolkit sees them, so no toolkit option can hide or change one.
    QStringList arguments;
    for (int index = 1; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));

    // On a Wayland session Qt's own Wayland platform cannot bring the window to the front when a
    // job is ready or the program is started again; XWayland can.
    const DisplayPlatformChoice display =
        chooseDisplayPlatform(QProcessEnvironment::systemEnvironment(), arguments);
    if (!display.forced.isEmpty())
        qputenv("QT_QPA_PLATFORM", display.forced.toLocal8Bit());

    // How the page is drawn is Qt's and the engine's to know before they start.
    const Drawing drawing =
        chooseDrawing(QProcessEnvironment::systemEnvironment(), graphicsDeviceReachable());
    applyDrawing(drawing);

    // What the program, the browser engine and the converters write tells what the user printed.
    platform::restrictNewFilesToOwner();
    // The engine takes its URL schemes only before it starts.
    registerBrowserSchemes();
    QApplication application(argc, argv);
    QApplication::setApplicationName(AppTitle);
    QApplication::setApplicationDisplayName(AppTitle);
    QApplication::setDesktopFileName(DesktopEntryId);
    // The window's close button only hides it: the tray's Exit is the one way out.
    QApplication::setQuitOnLastWindowClosed(false);

    const bool _startHidden = isHiddenStart(arguments);
    const QStringList platformLines{displayPlatformLogLine(display.reason, QGuiApplication::platformName()),
                                    drawingLogLine(drawing)};

    try {
        // The running instance brings its window up with this start's token, which the desktop
        // gave for the user's action.
        if (takeInstanceLock(_lockPath(), _wakePath(), startupActivationToken()) == LockResult::HeldElsewhere)
            return 0;

        setUpBrowserEnvironment(DataFolder());

        MainWindow window;
        window.setUp();
        if (!_startHidden)
            bringUpWindow(window);

        App app(window, _startHidden, platformLines, timings);
        return QApplication::exec();
    } catch (const Failure &failure) {
        // Nothing is running yet that could log it or show it, so say it where a start from a
        // terminal or a session log can be read, and end.
        std::fprintf(stderr, "Zentrova could not start: %s\n", failure.what());
        return 1;
    }
}

} // namespace zentrova
