#include "dashboard/handover.h"

#include "core/diagnosticlog.h"
#include "core/failure.h"
#include "dashboard/handoverscript.h"
#include "dashboard/origin.h"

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

} // namespace

Handover::Handover(Browser *browser, QUrl sendingPage, QUrl dashboardOrigin,
                   std::chrono::milliseconds navigationWait)
    : m_browser(browser)
    , m_sendingPage(std::move(sendingPage))
    , m_dashboardOrigin(std::move(dashboardOrigin))
    , m_navigationWait(navigationWait)
{}

QCoro::Task<HandoverOutcome> Handover::handOver(const QString &pdfPath)
{
    // Copied before the first suspension: the hand-over may outlive this object.
    const QPointer<Browser> browser = m_browser;
    const QUrl sendingPage = m_sendingPage;
    const QUrl dashboardOrigin = m_dashboardOrigin;
    const std::chrono::milliseconds navigationWait = m_navigationWait;
    if (!browser)
        throw Failure(QStringLiteral("no browser to load %1").arg(sendingPage.toString()));

    co_await browser->load(sendingPage);

    try {
        std::optional<NavigationResult> navigation;
        if (browser)
            navigation = co_await firstNavigationEnd(browser, navigationWait);
        if (!navigation)
            _log(QStringLiteral("Navigation to sending page timed out"));
        else if (!navigation->succeeded())
            throw Failure(QStringLiteral("the sending page did not load: %1").arg(navigation->failure));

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
        const QVariant answer = co_await browser->executeScript(script);
        checkScriptAnswer(answer);
        co_return HandoverOutcome::reached();
    } catch (const Failure &failure) {
        _log(QStringLiteral("JS injection failed: ") + failure.text());
        co_return HandoverOutcome::failed(failure.text());
    }
}

} // namespace zentrova
