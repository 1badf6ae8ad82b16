#pragma once

#include "core/settings.h"

#include <QString>

#include <chrono>
#include <memory>

namespace zentrova {

class MainPage;
class MainWindow;

// The application: its one page, shown in the window from the start and started at once.
// displayPlatformLine is logged after the start line; none when empty.
class App {
public:
    App(MainWindow &window, bool startHidden, QString displayPlatformLine,
        std::chrono::milliseconds pollingPeriod = PollingPeriod);
    ~App();

    MainPage &page() const { return *m_page; }

private:
    std::unique_ptr<MainPage> m_page;
};

} // namespace zentrova
