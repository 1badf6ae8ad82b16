#pragma once

#include "tray/notifier.h"

#include <memory>

namespace zentrova {

class SystemTrayIcon;

// The desktop's own notices: the freedesktop notification service on the session bus where
// there is one (the tray is not needed), the tray icon's balloon on Windows.
std::unique_ptr<Notifier> createDesktopNotifier(SystemTrayIcon &tray);

} // namespace zentrova
