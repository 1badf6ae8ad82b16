#include "core/windowcontrol.h"

namespace zentrova {

void showWindow(WindowControl &window) noexcept
{
    try {
        if (window.isMinimized())
            window.restore();
        window.showActivated();
        window.focus();
    } catch (...) {
        // Bringing the window up is a courtesy; a failure here must not stop any job.
    }
}

} // namespace zentrova
