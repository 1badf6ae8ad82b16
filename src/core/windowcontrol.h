#pragma once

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
    // Makes the window visible and raises it, activating it.
    virtual void showActivated() = 0;
    virtual void focus() = 0;
};

// Brings the window to the front: restores it when minimised, shows and focuses it. A failure
// reaches the caller.
void bringUpWindow(WindowControl &window);

// Brings the window to the front as bringUpWindow does; never fails towards the caller.
void showWindow(WindowControl &window) noexcept;

} // namespace zentrova
