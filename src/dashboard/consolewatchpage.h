#pragma once

#include <QString>
#include <QWebEnginePage>

#include <functional>

namespace zentrova {

// The dashboard's web page. A script of the program's own tells the program something by writing
// a secret text to the console, which the page's scripts cannot guess: each such message is
// handed to the listener and not logged; all others go where the engine puts them.
class ConsoleWatchPage : public QWebEnginePage {
    Q_OBJECT

public:
    using QWebEnginePage::QWebEnginePage;

    // An empty text listens for nothing.
    void listenFor(const QString &secret, std::function<void()> listener);

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceId) override;

private:
    QString m_secret;
    std::function<void()> m_listener;
};

} // namespace zentrova
