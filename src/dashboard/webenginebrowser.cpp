#include "dashboard/webenginebrowser.h"

#include "core/failure.h"
#include "dashboard/browserenvironment.h"

#include <QCoroFuture>
#include <QPromise>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

namespace zentrova {

// A script waiting for the engine's answer. The engine drops the callback when its page or
// its renderer goes away, so dispose() and the renderer's end answer whatever is still open:
// an awaiting coroutine never hangs.
struct WebEngineBrowser::PendingScript {
    QPromise<QVariant> promise;
    bool finished = false;
    QString failure;

    // A non-empty failure makes the awaiting coroutine throw it.
    void finish(const QVariant &value, const QString &failureText = {})
    {
        if (finished)
            return;
        finished = true;
        failure = failureText;
        promise.addResult(value);
        promise.finish();
    }
};

namespace {

QString terminationText(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    switch (status) {
    case QWebEnginePage::NormalTerminationStatus:
        return QStringLiteral("the page's renderer ended (exit code %1)").arg(exitCode);
    case QWebEnginePage::AbnormalTerminationStatus:
        return QStringLiteral("the page's renderer failed (exit code %1)").arg(exitCode);
    case QWebEnginePage::CrashedTerminationStatus:
        return QStringLiteral("the page's renderer crashed (code %1)").arg(exitCode);
    case QWebEnginePage::KilledTerminationStatus:
        break;
    }
    return QStringLiteral("the page's renderer was killed (code %1)").arg(exitCode);
}

} // namespace

WebEngineBrowser::WebEngineBrowser(QObject *parent)
    : Browser(parent)
    , m_view(new QWidget)
{
    auto *layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
}

WebEngineBrowser::~WebEngineBrowser()
{
    dispose();
    delete m_view;
}

QCoro::Task<> WebEngineBrowser::initialize()
{
    if (m_disposed || m_page)
        co_return;
    QWebEngineProfile *profile = browserProfile();
    if (!profile)
        throw Failure(QStringLiteral("The browser environment is not set up"));

    m_page = new QWebEnginePage(profile, this);
    connect(m_page, &QWebEnginePage::loadStarted, this,
            [this] { Q_EMIT loadStateChanged(LoadState::Loading); });
    connect(m_page, &QWebEnginePage::loadFinished, this,
            [this] { Q_EMIT loadStateChanged(LoadState::NavigationCompleted); });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                answerPendingScripts(terminationText(status, exitCode));
            });

    m_webView = new QWebEngineView(m_view);
    m_webView->setPage(m_page);
    m_view->layout()->addWidget(m_webView);
    // Focus given to the window reaches the page, so the user can type into it at once.
    m_view->setFocusProxy(m_webView);
}

QCoro::Task<> WebEngineBrowser::setUserAgent(const QString &userAgent)
{
    if (m_disposed)
        co_return;
    if (!m_page)
        throw Failure(QStringLiteral("The browser is not initialised"));
    m_page->profile()->setHttpUserAgent(userAgent);
}

QCoro::Task<> WebEngineBrowser::load(const QUrl &address)
{
    if (m_disposed)
        co_return;
    if (!m_page)
        throw Failure(QStringLiteral("The browser is not initialised"));
    if (!address.isValid())
        throw Failure(QStringLiteral("Invalid address: %1").arg(address.toString()));
    m_page->load(address);
}

QCoro::Task<QVariant> WebEngineBrowser::executeScript(const QString &script)
{
    if (m_disposed)
        co_return QVariant();
    if (!m_page)
        throw Failure(QStringLiteral("The browser is not initialised"));

    std::erase_if(m_pendingScripts, [](const auto &pending) { return pending->finished; });
    auto pending = std::make_shared<PendingScript>();
    pending->promise.start();
    QFuture<QVariant> answer = pending->promise.future();
    m_pendingScripts.push_back(pending);
    m_page->runJavaScript(script, [pending](const QVariant &value) { pending->finish(value); });

    // Only locals from here on: the browser may be gone when the answer arrives.
    const QVariant value = co_await answer;
    if (!pending->failure.isEmpty())
        throw Failure(pending->failure);
    co_return value;
}

QUrl WebEngineBrowser::currentUrl() const
{
    return m_page ? m_page->url() : QUrl();
}

void WebEngineBrowser::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_page)
        disconnect(m_page, nullptr, this, nullptr);
    answerPendingScripts();
    // Later, since dispose() may be called from inside one of the page's own notifications.
    if (m_webView)
        m_webView->deleteLater();
    if (m_page)
        m_page->deleteLater();
}

QWidget *WebEngineBrowser::view()
{
    return m_view;
}

void WebEngineBrowser::answerPendingScripts(const QString &failure)
{
    for (const auto &pending : m_pendingScripts)
        pending->finish(QVariant(), failure);
    m_pendingScripts.clear();
}

} // namespace zentrova
