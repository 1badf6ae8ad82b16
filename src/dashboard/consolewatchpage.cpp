/*
 * Filters the page's console messages: one equal to the current secret calls the listener, the
 * others go on to the base class.
 */
#include "dashboard/consolewatchpage.h"

namespace zentrova {

void ConsoleWatchPage::listenFor(const QString &secret, std::function<void()> listener)
{
    m_secret = secret;
    m_listener = std::move(listener);
}

void ConsoleWatchPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                                int lineNumber, const QString &sourceId)
{
    // Without the check for an empty secret, a blank console message would count as a match while
    // nothing is listened for.
    if (!m_secret.isEmpty() && message == m_secret) {
        // The listener may listen for something else from now on.
        const std::function<void()> listener = m_listener;
        if (listener)
            listener();
        return;
    }
    QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceId);
}

} // namespace zentrova
