#pragma once

#include "dashboard/browser.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace zentrova {

// Brings the page back to the dashboard when a load failed and the browser shows its own error
// page instead ("This site can't be reached"): the given page is loaded again after the first
// wait, and again after each wait for as long as the loads fail: every first wait while the
// failures are younger than steadyFor, then after twice as long each time up to the longest
// wait. The first load that succeeds ends it and tells that the dashboard is reached again.
class PageKeeper : public QObject {
    Q_OBJECT

public:
    struct Schedule {
        std::chrono::milliseconds firstWait;
        std::chrono::milliseconds steadyFor;
        std::chrono::milliseconds longestWait;
    };

    // mayLoad: false while a load would cut off another's (a hand-over under way); the load
    // then waits for the next wait's end. A question the keeper asks when it is about to load,
    // not news: a function, not a signal.
    PageKeeper(Browser *browser, QUrl page, Schedule schedule, std::function<bool()> mayLoad,
               QObject *parent = nullptr);

    // The page shows an error page and is to be loaded again.
    bool isKeeping() const { return m_failingSince.has_value(); }

Q_SIGNALS:
    // A load succeeded after one or more had failed.
    void dashboardReached();

private:
    void onNavigation(const NavigationResult &result);
    void scheduleNext();
    void loadAgain();

    QPointer<Browser> m_browser;
    QUrl m_page;
    Schedule m_schedule;
    std::function<bool()> m_mayLoad;
    QTimer m_timer;
    std::optional<std::chrono::steady_clock::time_point> m_failingSince;
    std::chrono::milliseconds m_wait{0};
};

} // namespace zentrova
