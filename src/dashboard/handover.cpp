#include "dashboard/handover.h"

#include "core/diagnosticlog.h"
#include "core/failure.h"
#include "dashboard/handoverscript.h"

#include <QCoroTimer>
#include <QFile>
#include <QTimer>

namespace zentrova {

namespace {

// True when a NavigationCompleted arrives within the wait. Only states reported after this
// starts count: a navigation that completed earlier costs the whole wait.
QCoro::Task<bool> navigationCompleted(Browser *browser, std::chrono::milliseconds wait)
{
    // The deadline timer is the only thing awaited, so a completion and a timeout can never both
    // resume this coroutine: a completion just makes the timer fire on the next turn.
    QTimer deadline;
    deadline.setSingleShot(true);
    bool completed = false;
    QObject::connect(browser, &Browser::loadStateChanged, &deadline, [&](LoadState state) {
        if (state == LoadState::NavigationCompleted && !completed) {
            completed = true;
            deadline.start(0);
        }
    });
    deadline.start(wait);
    co_await deadline;
    co_return completed;
}

QByteArray readPdf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    QByteArray pdf = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return pdf;
}

int effectivePort(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && !a.host().isEmpty() && a.host() == b.host() &&
           effectivePort(a) == effectivePort(b);
}

QString originText(const QUrl &url)
{
    if (url.host().isEmpty())
        return url.isEmpty() ? QStringLiteral("(no document)")
                             : QStringLiteral("null (%1)").arg(url.scheme());
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString();
}

} // namespace

Handover::Handover(Browser *browser, QUrl sendingPage, QUrl dashboardOrigin,
                   std::chrono::milliseconds navigationWait)
    : m_browser(browser)
    , m_sendingPage(std::move(sendingPage))
    , m_dashboardOrigin(std::move(dashboardOrigin))
    , m_navigationWait(navigationWait)
{}

QCoro::Task<> Handover::handOver(const QString &pdfPath)
{
    // Copied before the first suspension: the hand-over may outlive this object.
    const QPointer<Browser> browser = m_browser;
    const QUrl sendingPage = m_sendingPage;
    const QUrl dashboardOrigin = m_dashboardOrigin;
    const std::chrono::milliseconds navigationWait = m_navigationWait;
    if (!browser)
        throw Failure(QStringLiteral("no browser to load %1").arg(sendingPage.toString()));

    co_await browser->load(sendingPage);

    if (!browser || !co_await navigationCompleted(browser, navigationWait))
        _log(QStringLiteral("Navigation to sending page timed out"));

    try {
        QByteArray base64;
        {
            const QByteArray pdf = readPdf(pdfPath);
            base64 = pdf.toBase64();
            _log(QStringLiteral("Injecting PDF (%1 bytes, base64 %2 chars)")
                     .arg(pdf.size())
                     .arg(base64.size()));
        }
        const QString script = handoverScript(base64);
        base64.clear();
        if (!browser)
            throw Failure(QStringLiteral("the browser is gone"));
        // The script carries the whole print job: it must not run in a page that the sending
        // page sent on to another site (a third-party sign-in, say).
        const QUrl document = browser->currentUrl();
        if (!sameOrigin(document, dashboardOrigin))
            throw Failure(QStringLiteral("the page's origin %1 is not the dashboard's origin %2")
                              .arg(originText(document), originText(dashboardOrigin)));
        co_await browser->executeScript(script);
    } catch (const Failure &failure) {
        _log(QStringLiteral("JS injection failed: ") + failure.text());
    }
}

} // namespace zentrova
