#pragma once

#include "core/settings.h"
#include "pipeline/spoolwatcher.h"

#include <QString>

#include <chrono>
#include <memory>

namespace zentrova {

class MainPage;
class MainWindow;

// The periods the program runs by; only a test's build of the program changes them.
struct ProgramTimings {
    std::chrono::milliseconds pollingPeriod = PollingPeriod;
    HoldBack holdBack;
    // The page gives up its renderer while hidden and idle.
    bool pageMayRest = true;
};

// The application: its one page, shown in the window from the start and started at once.
// displayPlatformLine is logged after the start line; none when empty.
class App {
public:
    App(MainWindow &window, bool startHidden, QString displayPlatformLine, ProgramTimings timings = {});
    ~App();

    MainPage &page() const { return *m_page; }

private:
    std::unique_ptr<MainPage> m_page;
};

} // namespace zentrova
