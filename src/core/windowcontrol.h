#pragma once

#include <QString>

namespace zentrova {

// The operations the program uses on its one window, so the logic around it can be tested
// with a fake. Implementations may throw a Failure.
class WindowControl {
public:
    virtual ~WindowControl() = default;

    virtual bool isMinimized() const = 0;
    // The window has the keyboard: the user is looking at it.
    virtual bool isActive() const = 0;
    virtual void restore() = 0;
    // Makes the window visible and raises it, activating it. Where the desktop needs something
    // first (a fresh X server time), this happens a moment later, in the order asked.
    virtual void showActivated() = 0;
    virtual void focus() = 0;
    // The desktop's activation token that came with the user's action (a notice clicked, the
    // program started again), for the next request to bring the window up.
    virtual void useActivationToken(const QString &token) = 0;
    // The window was asked up and the desktop kept it back: the taskbar entry asks for the
    // user's attention instead, where the desktop does that.
    virtual void askForAttention() = 0;
};

// Brings the window to the front: restores it when minimised, shows and focuses it. A failure
// reaches the caller.
void bringUpWindow(WindowControl &window);

// Brings the window to the front as bringUpWindow does; never fails towards the caller.
void showWindow(WindowControl &window) noexcept;

} // namespace zentrova
