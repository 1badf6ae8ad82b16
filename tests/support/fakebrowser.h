#pragma once

#include "core/failure.h"
#include "dashboard/browser.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace zentrova::testing {

// A browser that records what it is asked and answers as the test sets it up. By default a
// load is accepted at once and its navigation reports Loading, then how it ended and
// NavigationCompleted, on later turns of the event loop.
class FakeBrowser : public Browser {
    Q_OBJECT

public:
    using Browser::Browser;
    ~FakeBrowser() override { delete m_view; }

    // Set up by the test.
    bool completeNavigations = true;
    std::optional<QString> initializeFailure;
    std::optional<QString> loadFailure;
    std::optional<QString> scriptFailure;
    QVariant scriptResult = QStringLiteral("OK");
    // The document's address after a load; defaults to the loaded address.
    std::optional<QUrl> documentUrl;
    // Why the navigations of later loads fail; none: they succeed.
    std::optional<QString> navigationFailure;
    // The page sends its form by itself, ending on this address, this long after a script has
    // answered "OK" in it, as a dashboard with automatic sending does; none: the user sends.
    std::optional<QUrl> sendsTo;
    int sendsAfterMs = 1;
    // Whether the page still shows the PDF a script put there, as inspect() and watch() see it.
    bool pageHoldsPdf = true;
    std::optional<QString> inspectFailure;

    // Recorded.
    bool initialized = false;
    bool disposed = false;
    QString userAgent;
    QList<QUrl> loads;
    QStringList scripts;
    struct OfferedFile {
        QString path;
        QUrl origin;
        QUrl address;
    };
    QList<OfferedFile> offeredFiles;
    QList<QUrl> withdrawnFiles;
    QStringList inspections;
    // The condition being watched; none when no watch is on.
    std::optional<QString> watched;
    int watches = 0;
    // What setMayRest() said last (none: never called), and what it had said at each load.
    std::optional<bool> mayRest;
    QList<std::optional<bool>> mayRestAtLoads;

    QCoro::Task<> initialize() override
    {
        if (initializeFailure)
            throw Failure(*initializeFailure);
        initialized = true;
        co_return;
    }

    QCoro::Task<> setUserAgent(const QString &agent) override
    {
        if (!disposed)
            userAgent = agent;
        co_return;
    }

    QCoro::Task<> load(const QUrl &address) override
    {
        if (disposed)
            co_return;
        if (loadFailure)
            throw Failure(*loadFailure);
        loads.append(address);
        mayRestAtLoads.append(mayRest);
        m_url = documentUrl.value_or(address);
        if (completeNavigations) {
            QTimer::singleShot(0, this, [this] { reportState(LoadState::Loading); });
            QTimer::singleShot(1, this, [this, failure = navigationFailure.value_or(QString())] {
                finishNavigation(failure, true);
            });
        }
    }

    QCoro::Task<QVariant> executeScript(const QString &script) override
    {
        if (disposed)
            co_return QVariant();
        if (scriptFailure)
            throw Failure(*scriptFailure);
        scripts.append(script);
        // A copy: QCoro moves from what co_return is given.
        QVariant result = scriptResult;
        if (result == QVariant(QStringLiteral("OK")))
            pageHoldsPdf = true;
        if (sendsTo && result == QVariant(QStringLiteral("OK")))
            QTimer::singleShot(sendsAfterMs, this, [this, address = *sendsTo] { userNavigates(address); });
        co_return result;
    }

    // Answers as executeScript does, recording the script among the others.
    QCoro::Task<QVariant> executeAsyncScript(const QString &script) override { return executeScript(script); }

    QCoro::Task<QVariant> inspect(const QString &expression) override
    {
        if (disposed)
            co_return QVariant();
        if (inspectFailure)
            throw Failure(*inspectFailure);
        inspections.append(expression);
        co_return QVariant(pageHoldsPdf);
    }

    void watch(const QString &condition) override
    {
        if (disposed)
            return;
        ++watches;
        watched = condition;
        // As the real watch does, the condition is evaluated at once.
        if (!pageHoldsPdf)
            QTimer::singleShot(0, this, [this] { endWatch(); });
    }

    void unwatch() override { watched.reset(); }

    QUrl currentUrl() const override { return m_url; }

    QUrl offerFile(const QString &path, const QUrl &origin) override
    {
        const QUrl address(QStringLiteral("fake-file:%1").arg(offeredFiles.size()));
        offeredFiles.append({path, origin, address});
        return address;
    }

    void withdrawFile(const QUrl &address) override { withdrawnFiles.append(address); }

    void dispose() override { disposed = true; }

    // A plain widget, made on first use so tests without widgets need no QApplication.
    QWidget *view() override
    {
        if (!m_view)
            m_view = new QWidget;
        return m_view;
    }

    // A NavigationCompleted is reported as a successful navigation of the program's, as the
    // real browser does after each load().
    void reportState(LoadState state)
    {
        if (state == LoadState::NavigationCompleted)
            finishNavigation(QString(), true);
        else if (!disposed)
            Q_EMIT loadStateChanged(state);
    }

    // Ends a navigation on the current document: its result, then NavigationCompleted.
    void finishNavigation(const QString &failure, bool requestedByProgram)
    {
        if (disposed)
            return;
        Q_EMIT navigationFinished(NavigationResult{m_url, failure, requestedByProgram});
        Q_EMIT loadStateChanged(LoadState::NavigationCompleted);
    }

    void setMayRest(bool allowed) override { mayRest = allowed; }

    // The page's own script changed what it shows: whether it still holds the PDF. A watch on it
    // reports the change only when it notices (the real one does for most changes): without
    // noticed, only a later inspect() sees it.
    void pageChanges(bool holdsPdf, bool noticed = true)
    {
        pageHoldsPdf = holdsPdf;
        if (noticed && !holdsPdf)
            endWatch();
    }

    // The address changed within the document, as history.pushState does.
    void changeAddressInDocument(const QUrl &address)
    {
        m_url = address;
        if (!disposed)
            Q_EMIT addressChangedInDocument(address);
    }

    void endRenderer()
    {
        if (!disposed)
            Q_EMIT rendererEnded();
    }

    // The user followed a link or sent a form on the page, which ended on this address.
    void userNavigates(const QUrl &address, const QString &failure = {})
    {
        m_url = address;
        reportState(LoadState::Loading);
        finishNavigation(failure, false);
    }

private:
    void endWatch()
    {
        if (!watched || disposed)
            return;
        watched.reset();
        Q_EMIT watchedConditionEnded();
    }

    QUrl m_url;
    QPointer<QWidget> m_view;
};

} // namespace zentrova::testing
