#pragma once

#include "dashboard/browser.h"

#include <QPointer>

#include <memory>
#include <vector>

class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineView;

namespace zentrova {

// The dashboard browser on QtWebEngine, in the profile of setUpBrowserEnvironment().
// Pages get no answer to permission requests, open no pop-up windows, and certificate errors
// are left to the engine, which refuses the page.
class WebEngineBrowser : public Browser {
    Q_OBJECT

public:
    explicit WebEngineBrowser(QObject *parent = nullptr);
    ~WebEngineBrowser() override;

    QCoro::Task<> initialize() override;
    QCoro::Task<> setUserAgent(const QString &userAgent) override;
    QCoro::Task<> load(const QUrl &address) override;
    QCoro::Task<QVariant> executeScript(const QString &script) override;
    QUrl currentUrl() const override;
    void dispose() override;
    QWidget *view() override;

private:
    struct PendingScript;

    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    // Answers every script still waiting, with no value or, when given, a failure.
    void answerPendingScripts(const QString &failure = {});

    QPointer<QWidget> m_view;
    QPointer<QWebEngineView> m_webView;
    QPointer<QWebEnginePage> m_page;
    std::vector<std::shared_ptr<PendingScript>> m_pendingScripts;
    bool m_disposed = false;
    // Whether the main frame's latest navigation came from load().
    bool m_navigationByProgram = false;
};

} // namespace zentrova
