#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace zentrova {

// What the desktop needs before it lets a program that the user is not using bring its window to
// the front. An X11 window manager with focus-stealing prevention (KWin's, by default) compares
// the time of the request with the user's last input in the window that has the focus: the
// request must carry a time the X server gave just before, not the time of the program's own last
// X event, which comes from before the user typed elsewhere. A Wayland compositor wants an
// activation token that came with the user's action (a notice clicked, the program started again).

// Runs bringUp once a request to activate the window will be taken as fresh: at once, or on X11
// once the server has told a time of now (a change to a property of the window and its notice).
// Requests made meanwhile run in order on that one answer. Never runs bringUp before returning
// when it has to wait; runs it on the event thread.
void whenReadyToActivate(QWidget &window, std::function<void()> bringUp);

// An activation token the desktop gave with the user's action, for the next request to bring the
// window up (xdg-activation on Wayland); ignored where the platform has no use for it.
void useActivationToken(const QString &token);

// The activation token or startup id this process was started with, read before the toolkit
// takes it from the environment; empty when it had none. A second start passes it on.
QString startupActivationToken();

// The window was asked up and the desktop kept it back: it asks for the user's attention
// instead (the taskbar entry), where the platform does so without taking the focus.
void askForAttention(QWidget &window);

} // namespace zentrova
