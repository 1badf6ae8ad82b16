#include "dashboard/handover.h"

#include "core/diagnosticlog.h"
#include "core/failure.h"
#include "dashboard/origin.h"
#include "dashboard/sendingpage.h"

#include <QCoroTimer>
#include <QFile>
#include <QTimer>

namespace zentrova {

namespace {

// How the first navigation that ends within the wait ended; none when the wait ran out. Only
// navigations that end after this starts count: one that ended earlier costs the whole wait.
QCoro::Task<std::optional<NavigationResult>> firstNavigationEnd(Browser *browser,
                                                                std::chrono::milliseconds wait)
{
    // The deadline timer is the only thing awaited, so an end and a timeout can never both
    // resume this coroutine: an end just makes the timer fire on the next turn.
    QTimer deadline;
    deadline.setSingleShot(true);
    std::optional<NavigationResult> ended;
    QObject::connect(browser, &Browser::navigationFinished, &deadline, [&](const NavigationResult &result) {
        if (!ended) {
            ended = result;
            deadline.start(0);
        }
    });
    deadline.start(wait);
    co_await deadline;
    co_return ended;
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

qint64 pdfSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return file.size();
}

void logInjecting(qint64 bytes, qint64 base64Chars)
{
    _log(QStringLiteral("Injecting PDF (%1 bytes, base64 %2 chars)").arg(bytes).arg(base64Chars));
}

// The PDF reaches the page only while the page shows the dashboard: not in a page that the
// sending page sent on to another site (a third-party sign-in, say).
void checkOrigin(Browser *browser, const QUrl &dashboardOrigin)
{
    if (!browser)
        throw Failure(QStringLiteral("the browser is gone"));
    const QUrl document = browser->currentUrl();
    if (!sameOrigin(document, dashboardOrigin))
        throw Failure(QStringLiteral("the page's origin %1 is not the dashboard's origin %2")
                          .arg(originText(document), originText(dashboardOrigin)));
}

// The dashboard answered, with an error status (the browser's own words for it).
bool isErrorStatus(const QString &loadFailure)
{
    return loadFailure.startsWith(QLatin1String("HTTP status "));
}

bool showsSendingPage(Browser *browser, const QUrl &sendingPage)
{
    if (!browser)
        return false;
    const QUrl document = browser->currentUrl();
    return sameOrigin(document, sendingPage) &&
           document.path(QUrl::FullyEncoded) == sendingPage.path(QUrl::FullyEncoded);
}

// The script answers "OK" once the PDF sits in the file field, "ERR:" and a message otherwise.
void checkScriptAnswer(const QVariant &answer)
{
    if (!answer.isValid())
        throw Failure(QStringLiteral("the script gave no answer"));
    const QString text = answer.toString();
    if (text == QLatin1String("OK"))
        return;
    if (answer.typeId() == QMetaType::QString && text.startsWith(QLatin1String("ERR:")))
        throw Failure(text);
    throw Failure(QStringLiteral("the script answered %1").arg(text));
}

// The PDF's one-time address for the dashboard's page, withdrawn when the hand-over ends however
// it ends, so that it cannot be fetched later.
struct FileOffer {
    QPointer<Browser> browser;
    QUrl address;

    FileOffer(Browser *offeringBrowser, const QString &path, const QUrl &origin)
        : browser(offeringBrowser)
        , address(offeringBrowser->offerFile(path, origin))
    {
        if (address.isEmpty())
            throw Failure(QStringLiteral("the browser cannot serve %1").arg(path));
    }
    ~FileOffer()
    {
        if (browser)
            browser->withdrawFile(address);
    }
    FileOffer(const FileOffer &) = delete;
    FileOffer &operator=(const FileOffer &) = delete;
};

} // namespace

Handover::Handover(Browser *browser, QUrl sendingPage, QUrl dashboardOrigin,
                   std::chrono::milliseconds navigationWait, qint64 scriptRouteLimit)
    : m_browser(browser)
    , m_sendingPage(std::move(sendingPage))
    , m_dashboardOrigin(std::move(dashboardOrigin))
    , m_navigationWait(navigationWait)
    , m_scriptRouteLimit(scriptRouteLimit)
{}

QCoro::Task<HandoverOutcome> Handover::handOver(const QString &pdfPath)
{
    // Copied before the first suspension: the hand-over may outlive this object.
    const QPointer<Browser> browser = m_browser;
    const QUrl sendingPage = m_sendingPage;
    const QUrl dashboardOrigin = m_dashboardOrigin;
    const std::chrono::milliseconds navigationWait = m_navigationWait;
    const qint64 scriptRouteLimit = m_scriptRouteLimit;
    if (!browser)
        throw Failure(QStringLiteral("no browser to load %1").arg(sendingPage.toString()));

    co_await browser->load(sendingPage);

    // What the user is told keeps the PDF out, should it not reach the page.
    HoldReason reason = HoldReason::Unreachable;
    try {
        std::optional<NavigationResult> navigation;
        if (browser)
            navigation = co_await firstNavigationEnd(browser, navigationWait);
        if (!navigation) {
            _log(QStringLiteral("Navigation to sending page timed out"));
        } else if (!navigation->succeeded()) {
            reason = isErrorStatus(navigation->failure) ? HoldReason::Refused : HoldReason::Unreachable;
            throw Failure(QStringLiteral("the sending page did not load: %1").arg(navigation->failure));
        } else {
            // A dashboard that wants its user to sign in first sends the sending page on to its
            // login page (or another site's).
            reason = showsSendingPage(browser, sendingPage) ? HoldReason::Refused : HoldReason::SignedOut;
        }

        const qint64 size = pdfSize(pdfPath);
        QVariant answer;
        if (size <= scriptRouteLimit) {
            QByteArray base64;
            {
                const QByteArray pdf = readPdf(pdfPath);
                base64 = pdf.toBase64();
                logInjecting(pdf.size(), base64.size());
            }
            const QString script = handoverScript(base64);
            base64.clear();
            checkOrigin(browser, dashboardOrigin);
            answer = co_await browser->executeScript(script);
        } else {
            // Reported as the script would have carried it, so the log reads the same either way.
            logInjecting(size, (size + 2) / 3 * 4);
            checkOrigin(browser, dashboardOrigin);
            const FileOffer offer(browser, pdfPath, dashboardOrigin);
            answer = co_await browser->executeAsyncScript(fetchHandoverScript(offer.address, size));
        }
        checkScriptAnswer(answer);
        co_return HandoverOutcome::reached();
    } catch (const Failure &failure) {
        _log(QStringLiteral("JS injection failed: ") + failure.text());
        co_return HandoverOutcome::failed(failure.text(), reason);
    }
}

} // namespace zentrova
