#pragma once

#include "dashboard/loadstate.h"
#include "dashboard/navigationresult.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <QVariant>

class QWidget;

namespace zentrova {

// What the program asks of its embedded browser. Operations that can fail throw a Failure
// (core/failure.h) through the awaiting coroutine. After dispose(), setUserAgent, load and
// executeScript do nothing and complete at once.
class Browser : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Completes when the browser instance is ready.
    virtual QCoro::Task<> initialize() = 0;
    // The whole user-agent string becomes exactly this text.
    virtual QCoro::Task<> setUserAgent(const QString &userAgent) = 0;
    // Starts a navigation; completes once the request is accepted, before the page has loaded.
    virtual QCoro::Task<> load(const QUrl &address) = 0;
    // Runs a script in the current document and completes with its JSON-decoded return value
    // (a returned string arrives as that string), or an invalid QVariant for no value. Throws
    // when the page's renderer ends, or the page starts another navigation or loads another
    // document, before the script has answered.
    virtual QCoro::Task<QVariant> executeScript(const QString &script) = 0;
    // Runs a script that evaluates to a promise (an expression, no trailing semicolon) and
    // completes with the value the promise fulfils with, decoded as by executeScript. Throws when
    // the promise is rejected, and when the document or its renderer ends before it settles.
    virtual QCoro::Task<QVariant> executeAsyncScript(const QString &script) = 0;
    // Evaluates an expression in a script world of the program's own: it sees the document, but
    // the page's scripts neither see it nor are seen by it, so a read-only expression leaves the
    // page exactly as it was. Completes and throws as executeScript does.
    virtual QCoro::Task<QVariant> inspect(const QString &expression) = 0;
    // Until the document is replaced or unwatch() is called, evaluates the condition (an
    // expression, in the program's own world as inspect() does) whenever the page may have changed
    // it: its content or a form of it changed, the user acted on it, or one of its requests ended.
    // Emits watchedConditionEnded() once, when the condition no longer holds. A newer watch
    // replaces this one.
    virtual void watch(const QString &condition) = 0;
    virtual void unwatch() = 0;
    // Address of the document currently shown.
    virtual QUrl currentUrl() const = 0;
    // An unguessable address at which a document of the given origin can fetch the file, once,
    // streamed from the file; an empty address when this browser cannot serve files.
    virtual QUrl offerFile(const QString &path, const QUrl &origin)
    {
        Q_UNUSED(path)
        Q_UNUSED(origin)
        return {};
    }
    // Ends an offer, whether or not its address was fetched.
    virtual void withdrawFile(const QUrl &address) { Q_UNUSED(address) }
    // Whether the page holds nothing the program waits on (no PDF in it, no job on its way to
    // it): while it is also out of sight, the browser may then let its renderer go, and brings
    // the document back when the page is shown or used again. Until told, it keeps the renderer.
    virtual void setMayRest(bool mayRest) { Q_UNUSED(mayRest) }
    // Stops the notifications and releases the browser.
    virtual void dispose() = 0;
    // The widget that shows the page, to be placed by the caller; it stays empty until the
    // browser is initialised and again after dispose().
    virtual QWidget *view() = 0;

Q_SIGNALS:
    // Every navigation reports its progress to every current listener.
    void loadStateChanged(zentrova::LoadState state);
    // How a navigation ended, reported right before its NavigationCompleted. A navigation that
    // was stopped, or replaced by a newer one, reports NavigationCompleted alone.
    void navigationFinished(const zentrova::NavigationResult &result);
    // The address changed within the document shown, with no load: history.pushState or
    // replaceState, or a new fragment.
    void addressChangedInDocument(const QUrl &url);
    // The page's renderer ended, and with it the document it showed.
    void rendererEnded();
    // The condition of the current watch() no longer holds.
    void watchedConditionEnded();
};

} // namespace zentrova
