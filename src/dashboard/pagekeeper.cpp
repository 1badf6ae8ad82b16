/*
 * Turns failed navigations into timed reloads of one page. The first failure sets m_failingSince
 * and starts the single-shot timer; each timeout restarts it before loading, so the tries go on
 * without hearing from the load. A success on the page's origin clears that state and stops the
 * timer.
 */
#include "dashboard/pagekeeper.h"

#include "core/diagnosticlog.h"
#include "dashboard/origin.h"

#include <algorithm>
#include <exception>

namespace zentrova {

namespace {

QString secondsText(std::chrono::milliseconds wait)
{
    // 1500 ms gives "1.5", 2000 ms gives "2".
    return QString::number(double(wait.count()) / 1000.0, 'g', 6);
}

// Both arguments are taken by value, so the coroutine keeps its own copies; failures are logged
// here because loadAgain() drops the task.
QCoro::Task<> load(QPointer<Browser> browser, QUrl page)
{
    if (!browser)
        co_return;
    try {
        co_await browser->load(page);
    } catch (const std::exception &failure) {
        _log(QStringLiteral("Sending page could not be loaded again: ") + QString::fromUtf8(failure.what()));
    }
}

} // namespace

PageKeeper::PageKeeper(Browser *browser, QUrl page, Schedule schedule, std::function<bool()> mayLoad,
                       QObject *parent)
    : QObject(parent)
    , m_browser(browser)
    , m_page(std::move(page))
    , m_schedule(schedule)
    , m_mayLoad(std::move(mayLoad))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &PageKeeper::loadAgain);
    if (browser)
        connect(browser, &Browser::navigationFinished, this, &PageKeeper::onNavigation);
}

void PageKeeper::onNavigation(const NavigationResult &result)
{
    if (result.succeeded()) {
        // A success elsewhere, such as on another host, leaves the tries running.
        if (!m_failingSince || !sameOrigin(result.url, m_page))
            return;
        // Cleared before the signal, so its receivers see isKeeping() as false.
        m_failingSince.reset();
        m_wait = {};
        m_timer.stop();
        _log(QStringLiteral("Dashboard reached again: ") + result.url.toString());
        Q_EMIT dashboardReached();
        return;
    }
    const bool first = !m_failingSince;
    if (first)
        m_failingSince = std::chrono::steady_clock::now();
    // A load of its own already waits for the next try; later failures change nothing.
    if (m_timer.isActive())
        return;
    scheduleNext();
    if (first)
        _log(QStringLiteral("Page could not be loaded (%1), the sending page is loaded again in %2 s")
                 .arg(result.failure, secondsText(m_wait)));
}

void PageKeeper::scheduleNext()
{
    // Needs m_failingSince set. With a first wait of 10 s and a longest of 60 s, the waits after
    // steadyFor run 20, 40, 60, 60.
    const bool steady = m_wait == std::chrono::milliseconds{0} ||
                        std::chrono::steady_clock::now() - *m_failingSince < m_schedule.steadyFor;
    m_wait = steady ? m_schedule.firstWait : std::min(m_wait * 2, m_schedule.longestWait);
    m_timer.start(m_wait);
}

void PageKeeper::loadAgain()
{
    if (!m_failingSince)
        return;
    // Whatever becomes of this load, the next comes after the next wait: a load that never ends
    // does not end the tries.
    scheduleNext();
    // An empty mayLoad counts as permission.
    if (m_mayLoad && !m_mayLoad())
        return;
    _log(QStringLiteral("Loading the sending page again after a failed load (next try in %1 s)")
             .arg(secondsText(m_wait)));
    (void)load(m_browser, m_page);
}

} // namespace zentrova
