#include "window/mainwindow.h"

#include "core/settings.h"
#include "window/windowactivation.h"
#include "window/windowplacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickWidget>
#include <QScreen>
#include <QVBoxLayout>

namespace zentrova {

namespace {

QPoint centredOnCursorDisplay(QSize window)
{
    QList<DisplayArea> displays;
    qsizetype primary = 0;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        if (screen == QGuiApplication::primaryScreen())
            primary = displays.size();
        displays.append({screen->geometry(), screen->availableGeometry()});
    }
    return centredTopLeft(displays, primary, QCursor::pos(), window);
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    // Full decoration stated outright: naming only the maximise button would drop the others.
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // Where the browser draws through OpenGL, a window made for plain drawing would be destroyed
    // and made anew, flickering, when the browser's first page arrives; a hidden widget of the
    // same kind makes the window suitable from its creation. Drawn in software, it asks nothing.
    auto *gpuSurface = new QQuickWidget(this);
    gpuSurface->setFixedSize(0, 0);
    gpuSurface->hide();
}

void MainWindow::setUp()
{
    // Sized before its native window exists: on Wayland a window keeps the size it was created
    // with (Qt's 640 x 480) whatever it is resized to before it is first shown.
    resize(WindowSize);
    // The native window exists from here on, so the states below are the system's own.
    (void)winId();

    setWindowState(windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    resize(WindowSize);
    move(centredOnCursorDisplay(size()));
    setWindowTitle(AppTitle);
    // Resizable and maximisable: no fixed size, and the maximise button is part of the flags.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void MainWindow::setContent(QWidget *page)
{
    layout()->addWidget(page);
    setFocusProxy(page);
}

bool MainWindow::isMinimized() const
{
    return windowState().testFlag(Qt::WindowMinimized);
}

bool MainWindow::isActive() const
{
    return isActiveWindow() && !isMinimized();
}

void MainWindow::restore()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
}

void MainWindow::showActivated()
{
    whenReadyToActivate(*this, [window = QPointer<MainWindow>(this)] {
        if (!window)
            return;
        // Shown (mapped) and asked for the focus with the same fresh time; raised after, as the
        // window manager raises a window it has let have the focus.
        window->show();
        window->activateWindow();
        window->raise();
    });
}

void MainWindow::focus()
{
    whenReadyToActivate(*this, [window = QPointer<MainWindow>(this)] {
        if (!window)
            return;
        window->activateWindow();
        window->setFocus(Qt::ActiveWindowFocusReason);
    });
}

void MainWindow::useActivationToken(const QString &token)
{
    zentrova::useActivationToken(token);
}

void MainWindow::askForAttention()
{
    zentrova::askForAttention(*this);
}

} // namespace zentrova
