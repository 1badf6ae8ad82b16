#include "dashboard/webenginebrowser.h"

#include "core/diagnosticlog.h"
#include "core/failure.h"
#include "dashboard/browserenvironment.h"
#include "dashboard/consolewatchpage.h"
#include "dashboard/dashboardplatform.h"
#include "dashboard/documentwatchscript.h"
#include "dashboard/pdfschemehandler.h"

#include <QCoroFuture>
#include <QEvent>
#include <QPointer>
#include <QPromise>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWidget>

namespace zentrova {

// A script waiting for the engine's answer. The engine drops the callback when its page, its
// document or its renderer goes away, so dispose(), a navigation and the renderer's end answer
// whatever is still open: an awaiting coroutine never hangs.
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

// Long enough for the engine to take a discarded page's renderer side down.
constexpr std::chrono::milliseconds ReleaseMemoryDelay(2000);

// Short against a fetch of a few megabytes, long against one call into the page (about a
// millisecond): waiting costs the page and the event thread next to nothing.
constexpr std::chrono::milliseconds AsyncAnswerInterval(15);

QString jsString(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Starts the script and keeps how its promise settles in the page under the given name.
QString asyncStartScript(const QString &script, const QString &name)
{
    return QStringLiteral(
               R"js((function(){var k=%1;window[k]={state:"pending"};)js"
               R"js(Promise.resolve().then(function(){return(%2%3);}).then()js"
               R"js(function(v){window[k]={state:"fulfilled",value:v};},)js"
               R"js(function(e){window[k]={state:"rejected",reason:String(e&&e.message||e)};});})())js")
        .arg(jsString(name), script, QStringLiteral("\n"));
}

// Evaluates to what the page keeps under the name, taking a settled answer out of it; null when
// the page keeps nothing there (its document was replaced).
QString asyncAnswerScript(const QString &name)
{
    return QStringLiteral(R"js((function(){var k=%1;var a=window[k];if(a===undefined)return null;)js"
                          R"js(if(a.state!=="pending")delete window[k];return a;})())js")
        .arg(jsString(name));
}

QString loadFailureText(const QWebEngineLoadingInfo &info)
{
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        return QStringLiteral("HTTP status %1").arg(info.errorCode());
    if (!info.errorString().isEmpty())
        return QStringLiteral("%1 (error %2)").arg(info.errorString()).arg(info.errorCode());
    return QStringLiteral("error %1").arg(info.errorCode());
}

} // namespace

WebEngineBrowser::WebEngineBrowser(QObject *parent, std::chrono::milliseconds rendererReloadInterval,
                                   std::chrono::milliseconds restDelay)
    : Browser(parent)
    , m_view(new QWidget)
    , m_rendererReloadInterval(rendererReloadInterval)
{
    m_restWait.setSingleShot(true);
    m_restWait.setInterval(restDelay);
    connect(&m_restWait, &QTimer::timeout, this, &WebEngineBrowser::rest);
    m_releaseMemory.setSingleShot(true);
    m_releaseMemory.setInterval(ReleaseMemoryDelay);
    connect(&m_releaseMemory, &QTimer::timeout, this, [this] {
        if (m_webView && m_page && m_page->lifecycleState() == QWebEnginePage::LifecycleState::Discarded &&
            m_view && !m_view->isVisible()) {
            m_view->setFocusProxy(nullptr);
            delete m_webView;
        }
        // Tens of milliseconds of the kernel's work, kept off the event thread.
        QThreadPool::globalInstance()->start(&platform::releaseIdleMemory);
    });
    auto *layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    m_rendererReload.setSingleShot(true);
    connect(&m_rendererReload, &QTimer::timeout, this, [this] {
        if (m_disposed || !m_page)
            return;
        m_sinceRendererReload.start();
        loadByProgram(m_pageBeforeRendererEnd);
    });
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

    m_page = new ConsoleWatchPage(profile, this);
    connect(m_page, &QWebEnginePage::navigationRequested, this, &WebEngineBrowser::onNavigationRequested);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &WebEngineBrowser::onLoadingChanged);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                // Let go on purpose: the document comes back when the page is woken.
                if (m_page->lifecycleState() == QWebEnginePage::LifecycleState::Discarded)
                    return;
                answerPendingScripts(terminationText(status, exitCode));
                m_loading = false;
                Q_EMIT rendererEnded();
                if (!m_disposed && status != QWebEnginePage::NormalTerminationStatus)
                    reloadAfterRendererEnd();
            });
    // A full navigation reports its address while it loads; only a change with no load under way
    // stays within the document.
    connect(m_page, &QWebEnginePage::urlChanged, this, [this](const QUrl &url) {
        if (!m_loading)
            Q_EMIT addressChangedInDocument(url);
    });
    connect(m_page, &QWebEnginePage::lifecycleStateChanged, this,
            [this](QWebEnginePage::LifecycleState state) {
                if (state == QWebEnginePage::LifecycleState::Discarded) {
                    _log(QStringLiteral("Page at rest while out of sight, its renderer let go"));
                    // What the page and its view held is freed as the engine takes them down.
                    m_releaseMemory.start();
                } else if (state == QWebEnginePage::LifecycleState::Active && m_discarded)
                    reloadAfterRest();
                m_discarded = state == QWebEnginePage::LifecycleState::Discarded;
            });
    connect(m_page, &QWebEnginePage::visibleChanged, this, [this](bool visible) {
        if (visible)
            wake();
        considerRest();
    });

    addWebView();
    m_view->installEventFilter(this);
}

// load() is the only typed navigation: the page has no address bar. A redirect belongs to the
// navigation it continues.
void WebEngineBrowser::onNavigationRequested(QWebEngineNavigationRequest &request)
{
    if (!request.isMainFrame())
        return;
    if (request.navigationType() != QWebEngineNavigationRequest::RedirectNavigation) {
        m_navigationByProgram = request.navigationType() == QWebEngineNavigationRequest::TypedNavigation;
        m_formNavigation = request.navigationType() == QWebEngineNavigationRequest::FormSubmittedNavigation;
        if (m_formNavigation)
            m_formSource = m_page->url();
    } else {
        // Redirected, the form's answer is fetched anew by its address.
        m_formNavigation = false;
        if (m_navigationByProgram)
            m_programTarget = request.url();
    }
}

void WebEngineBrowser::addWebView()
{
    m_webView = new QWebEngineView(m_view);
    m_webView->setPage(m_page);
    m_view->layout()->addWidget(m_webView);
    // Focus given to the window reaches the page, so the user can type into it at once.
    m_view->setFocusProxy(m_webView);
}

bool WebEngineBrowser::eventFilter(QObject *watched, QEvent *event)
{
    // A resting page has no view (what draws it holds memory while unseen): shown, it gets one
    // again, and the engine wakes the page it shows.
    if (watched == m_view && event->type() == QEvent::Show && !m_webView && m_page && !m_disposed)
        addWebView();
    // Hidden once minimised, the page tells no change of its own: it was out of sight already.
    if (watched == m_view && event->type() == QEvent::Hide)
        considerRest();
    return Browser::eventFilter(watched, event);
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
    // This navigation brings a renderer of its own, and replaces whatever document a resting
    // page would load again.
    m_rendererReload.stop();
    m_documentByForm = false;
    wake();
    loadByProgram(address);
}

void WebEngineBrowser::loadByProgram(const QUrl &address)
{
    // Known now, before the engine asks about the navigation: the end of the page it replaces
    // may come first.
    m_navigationByProgram = true;
    m_programTarget = address;
    // A page still loading is stopped first: let run, its end would close the engine's report
    // of this navigation too, and this navigation's own end would never be told.
    if (m_loading)
        m_page->triggerAction(QWebEnginePage::Stop);
    m_page->load(address);
}

QCoro::Task<QVariant> WebEngineBrowser::executeScript(const QString &script)
{
    return runScript(script, QWebEngineScript::MainWorld);
}

QCoro::Task<QVariant> WebEngineBrowser::inspect(const QString &expression)
{
    return runScript(expression, QWebEngineScript::ApplicationWorld);
}

QCoro::Task<QVariant> WebEngineBrowser::runScript(const QString &script, quint32 worldId)
{
    if (m_disposed)
        co_return QVariant();
    if (!m_page)
        throw Failure(QStringLiteral("The browser is not initialised"));
    wake();

    auto pending = addPendingScript();
    QFuture<QVariant> answer = pending->promise.future();
    m_page->runJavaScript(script, worldId, [pending](const QVariant &value) { pending->finish(value); });

    // Only locals from here on: the browser may be gone when the answer arrives.
    const QVariant value = co_await answer;
    if (!pending->failure.isEmpty())
        throw Failure(pending->failure);
    co_return value;
}

QCoro::Task<QVariant> WebEngineBrowser::executeAsyncScript(const QString &script)
{
    if (m_disposed)
        co_return QVariant();
    if (!m_page)
        throw Failure(QStringLiteral("The browser is not initialised"));

    // The engine hands back what a script evaluates to, not what its promise settles to: the
    // page keeps the outcome under a name of this script's own until it is asked for it.
    wake();
    const QString name = QStringLiteral("zentrovaAsyncScript%1").arg(++m_asyncScripts);
    auto pending = addPendingScript();
    QFuture<QVariant> answer = pending->promise.future();
    m_page->runJavaScript(asyncStartScript(script, name));
    askForAsyncAnswer(pending, name);

    // Only locals from here on: the browser may be gone when the answer arrives.
    const QVariant value = co_await answer;
    if (!pending->failure.isEmpty())
        throw Failure(pending->failure);
    co_return value;
}

void WebEngineBrowser::askForAsyncAnswer(std::shared_ptr<PendingScript> pending, const QString &name)
{
    const QPointer<WebEngineBrowser> self = this;
    QTimer::singleShot(AsyncAnswerInterval, this, [self, pending, name] {
        if (pending->finished || self->m_disposed || !self->m_page)
            return;
        self->m_page->runJavaScript(asyncAnswerScript(name), [self, pending, name](const QVariant &value) {
            if (pending->finished)
                return;
            const QVariantMap answer = value.toMap();
            const QString state = answer.value(QStringLiteral("state")).toString();
            if (state == QLatin1String("fulfilled"))
                pending->finish(answer.value(QStringLiteral("value")));
            else if (state == QLatin1String("rejected"))
                pending->finish(QVariant(), QStringLiteral("the script failed: ") +
                                                answer.value(QStringLiteral("reason")).toString());
            else if (state != QLatin1String("pending"))
                pending->finish(QVariant(), QStringLiteral("the page's document was replaced before the "
                                                           "script had answered"));
            else if (self)
                self->askForAsyncAnswer(pending, name);
        });
    });
}

void WebEngineBrowser::watch(const QString &condition)
{
    if (m_disposed || !m_page)
        return;
    wake();
    // A new secret for each watch: an earlier watch's message is not taken for this one's.
    const QString secret = QStringLiteral("zentrova-watch-%1-%2")
                               .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
                               .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    m_page->listenFor(secret, [this] {
        m_page->listenFor({}, {});
        Q_EMIT watchedConditionEnded();
    });
    m_page->runJavaScript(documentWatchScript(condition, secret), QWebEngineScript::ApplicationWorld);
}

void WebEngineBrowser::unwatch()
{
    if (m_disposed || !m_page)
        return;
    m_page->listenFor({}, {});
    m_page->runJavaScript(documentUnwatchScript(), QWebEngineScript::ApplicationWorld);
}

QUrl WebEngineBrowser::currentUrl() const
{
    return m_page ? m_page->url() : QUrl();
}

QUrl WebEngineBrowser::offerFile(const QString &path, const QUrl &origin)
{
    PdfSchemeHandler *handler = pdfSchemeHandler();
    return handler && !m_disposed ? handler->offer(path, origin) : QUrl();
}

void WebEngineBrowser::withdrawFile(const QUrl &address)
{
    if (PdfSchemeHandler *handler = pdfSchemeHandler())
        handler->withdraw(address);
}

void WebEngineBrowser::setMayRest(bool mayRest)
{
    if (m_mayRest == mayRest)
        return;
    m_mayRest = mayRest;
    if (!mayRest)
        wake();
    considerRest();
}

void WebEngineBrowser::considerRest()
{
    const bool restful = m_mayRest && !m_disposed && m_page && !m_page->isVisible() && !m_loading &&
                         m_page->lifecycleState() == QWebEnginePage::LifecycleState::Active;
    if (!restful)
        m_restWait.stop();
    else if (!m_restWait.isActive())
        m_restWait.start();
}

void WebEngineBrowser::rest()
{
    // Only a hidden window's page: a minimised one's is out of sight too, but the user comes back
    // to it as they left it, unsent input and all.
    if (!m_mayRest || m_disposed || !m_page || m_page->isVisible() || (m_view && m_view->isVisible()) ||
        m_loading)
        return;
    // Frozen first, as a browser's own tab does: its scripts stop before its renderer goes. The
    // engine refuses both while the page is shown.
    m_page->setLifecycleState(QWebEnginePage::LifecycleState::Frozen);
    m_page->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
}

void WebEngineBrowser::wake()
{
    m_restWait.stop();
    m_releaseMemory.stop();
    if (m_disposed || !m_page)
        return;
    if (!m_webView && m_view)
        addWebView();
    if (m_page->lifecycleState() == QWebEnginePage::LifecycleState::Active)
        return;
    m_page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
}

void WebEngineBrowser::reloadAfterRest()
{
    // The engine loads the document again by itself, except the answer to a form, which it would
    // have to send again (it shows its "resubmit" error page instead): the page the form was sent
    // from comes back in its place.
    if (!m_documentByForm || m_formSource.isEmpty()) {
        _log(QStringLiteral("Page woken, its document loaded again: ") + m_page->url().toString());
        return;
    }
    _log(QStringLiteral("Page woken, the page its form was sent from loaded again: ") +
         m_formSource.toString());
    m_documentByForm = false;
    loadByProgram(m_formSource);
}

void WebEngineBrowser::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_rendererReload.stop();
    m_restWait.stop();
    m_releaseMemory.stop();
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

std::shared_ptr<WebEngineBrowser::PendingScript> WebEngineBrowser::addPendingScript()
{
    std::erase_if(m_pendingScripts, [](const auto &pending) { return pending->finished; });
    auto pending = std::make_shared<PendingScript>();
    pending->promise.start();
    m_pendingScripts.push_back(pending);
    return pending;
}

void WebEngineBrowser::reloadAfterRendererEnd()
{
    m_pageBeforeRendererEnd = m_page->url();
    if (m_pageBeforeRendererEnd.isEmpty() || m_rendererReload.isActive())
        return;
    using std::chrono::milliseconds;
    const milliseconds since(m_sinceRendererReload.isValid() ? m_sinceRendererReload.elapsed()
                                                             : m_rendererReloadInterval.count());
    m_rendererReload.start(std::max(milliseconds(0), m_rendererReloadInterval - since));
}

void WebEngineBrowser::onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        m_loading = true;
        answerPendingScripts(QStringLiteral("the page started a new navigation before the script answered"));
        Q_EMIT loadStateChanged(LoadState::Loading);
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus: {
        m_loading = false;
        m_documentByForm = m_formNavigation;
        answerPendingScripts(QStringLiteral("the page loaded another document before the script answered"));
        NavigationResult result;
        result.url = info.url();
        result.requestedByProgram = m_navigationByProgram;
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            result.failure = loadFailureText(info);
        if (!m_navigationByProgram || result.url.matches(m_programTarget, QUrl::StripTrailingSlash))
            Q_EMIT navigationFinished(result);
        break;
    }
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        m_loading = false;
        break;
    }
    // The notifications may have disposed of the browser meanwhile.
    if (m_disposed)
        return;
    Q_EMIT loadStateChanged(LoadState::NavigationCompleted);
    considerRest();
}

void WebEngineBrowser::answerPendingScripts(const QString &failure)
{
    for (const auto &pending : m_pendingScripts)
        pending->finish(QVariant(), failure);
    m_pendingScripts.clear();
}

} // namespace zentrova
