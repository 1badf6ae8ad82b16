#pragma once

#include "dashboard/browser.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <vector>

class QWebEngineLoadingInfo;
class QWebEngineNavigationRequest;
class QWebEngineView;

namespace zentrova {

class ConsoleWatchPage;

// The dashboard browser on QtWebEngine, in the profile of setUpBrowserEnvironment().
// Pages get no answer to permission requests, open no pop-up windows, and certificate errors
// are left to the engine, which refuses the page. When the page's renderer ends abnormally
// (killed, crashed, out of memory) the page that was shown is loaded again, at most once per
// reload interval, so that a page that always ends its renderer does not loop.
// A page that may rest (setMayRest) and is hidden (not merely minimised) for the rest delay is frozen and
// then discarded, which ends its renderer; it becomes active again, its document loaded again, as soon as it
// is shown, loaded or given a script.
class WebEngineBrowser : public Browser {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds RendererReloadInterval{10'000};
    // Long enough that a window hidden and shown again at once keeps its renderer.
    static constexpr std::chrono::milliseconds RestDelay{3'000};

    explicit WebEngineBrowser(QObject *parent = nullptr,
                              std::chrono::milliseconds rendererReloadInterval = RendererReloadInterval,
                              std::chrono::milliseconds restDelay = RestDelay);
    ~WebEngineBrowser() override;

    QCoro::Task<> initialize() override;
    QCoro::Task<> setUserAgent(const QString &userAgent) override;
    QCoro::Task<> load(const QUrl &address) override;
    QCoro::Task<QVariant> executeScript(const QString &script) override;
    QCoro::Task<QVariant> executeAsyncScript(const QString &script) override;
    QCoro::Task<QVariant> inspect(const QString &expression) override;
    void watch(const QString &condition) override;
    void unwatch() override;
    QUrl currentUrl() const override;
    QUrl offerFile(const QString &path, const QUrl &origin) override;
    void withdrawFile(const QUrl &address) override;
    void setMayRest(bool mayRest) override;
    void dispose() override;
    QWidget *view() override;

private:
    struct PendingScript;

    QCoro::Task<QVariant> runScript(const QString &script, quint32 worldId);
    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    // Tells a navigation of the program's own from the user's and the page's.
    void onNavigationRequested(QWebEngineNavigationRequest &request);
    // Answers every script still waiting, with no value or, when given, a failure.
    void answerPendingScripts(const QString &failure = {});
    // Registers a script as waiting and returns it with its answer to come.
    std::shared_ptr<PendingScript> addPendingScript();
    // Asks the page whether the asynchronous script stored under the name has settled, and
    // again a little later while it has not.
    void askForAsyncAnswer(std::shared_ptr<PendingScript> pending, const QString &name);
    void reloadAfterRendererEnd();
    void loadByProgram(const QUrl &address);
    // Starts or stops the wait before the page rests, as the page now stands.
    void considerRest();
    void rest();
    // Makes the page active again; a discarded page loads its document again.
    void wake();
    void reloadAfterRest();
    void addWebView();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QPointer<QWidget> m_view;
    QPointer<QWebEngineView> m_webView;
    QPointer<ConsoleWatchPage> m_page;
    std::vector<std::shared_ptr<PendingScript>> m_pendingScripts;
    quint64 m_asyncScripts = 0;
    bool m_disposed = false;
    std::chrono::milliseconds m_rendererReloadInterval;
    QTimer m_rendererReload;
    QUrl m_pageBeforeRendererEnd;
    QElapsedTimer m_sinceRendererReload;
    // Whether the main frame's latest navigation came from load().
    bool m_navigationByProgram = false;
    // Where that navigation of the program's is headed, redirects followed. The engine tells the
    // end of a page still loading when it comes, even after a newer load() has replaced it: an
    // end elsewhere is that page's.
    QUrl m_programTarget;
    // A navigation of the main frame is under way: the address it changes is a new document's.
    bool m_loading = false;
    bool m_mayRest = false;
    bool m_discarded = false;
    // The main frame's latest navigation sent a form, from the document at m_formSource; and the
    // document shown came so.
    bool m_formNavigation = false;
    QUrl m_formSource;
    bool m_documentByForm = false;
    QTimer m_restWait;
    QTimer m_releaseMemory;
};

} // namespace zentrova
