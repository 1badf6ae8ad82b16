#include "core/windowcontrol.h"

namespace zentrova {

void bringUpWindow(WindowControl &window)
{
    if (window.isMinimized())
        window.restore();
    window.showActivated();
    window.focus();
}

void showWindow(WindowControl &window) noexcept
{
    try {
        bringUpWindow(window);
    } catch (...) {
        // Bringing the window up is a courtesy; a failure here must not stop any job.
    }
}

} // namespace zentrova
