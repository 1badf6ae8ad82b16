#pragma once

#include "core/locations.h"
#include "core/settings.h"
#include "dashboard/browser.h"
#include "pipeline/handoveroutcome.h"

#include <QCoroTask>
#include <QPointer>
#include <QUrl>

#include <chrono>

namespace zentrova {

// PDFs up to this size travel inside the hand-over script, which every dashboard page
// understands and which most print jobs fit. The script's cost grows much faster than the PDF
// (bench/run.sh handover: quicker than the page fetching the bytes at 0.1 MB, 7 times slower at
// 1 MiB, 10 to 14 times at 2 to 8 MiB, where it also stalls the event thread for 66 to 289 ms),
// so larger PDFs the page fetches itself.
constexpr qint64 ScriptRouteLimit = 1024 * 1024;

// Hands a converted print job to the dashboard: loads the sending page and places the PDF into
// its file field by script, for the user to finish the sending there.
class Handover {
public:
    explicit Handover(Browser *browser, QUrl sendingPage = SendingPage(),
                      QUrl dashboardOrigin = DashboardHost(),
                      std::chrono::milliseconds navigationWait = NavigationWait,
                      qint64 scriptRouteLimit = ScriptRouteLimit);

    // Tells whether the PDF reached the page: the sending page loaded (or the wait for it ran
    // out, which is logged, and the script ran regardless), the document is on the dashboard's
    // origin and the script answered "OK". Every other end (a failed load, an unreadable PDF, a
    // page on another origin, an "ERR:" answer, a script cut off by a navigation or by the
    // renderer's end) is logged as "JS injection failed: " with the reason it also returns.
    // Throws a Failure only when the browser refuses to load the sending page. The PDF file is
    // left where it is.
    QCoro::Task<HandoverOutcome> handOver(const QString &pdfPath);

private:
    QPointer<Browser> m_browser;
    QUrl m_sendingPage;
    QUrl m_dashboardOrigin;
    std::chrono::milliseconds m_navigationWait;
    qint64 m_scriptRouteLimit;
};

} // namespace zentrova
