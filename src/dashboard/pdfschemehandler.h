#pragma once

#include <QHash>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace zentrova {

// Serves PDFs to the dashboard's page under the program's own URL scheme, streamed from their
// files, so that a large PDF never has to travel inside a script. Each offer is an unguessable
// address that is answered once: the first request for it takes it, and gets the file only when
// it comes from a document of the origin the file was offered to. Every other request is refused
// before a byte is sent.
class PdfSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    static const QByteArray Scheme;

    // Makes the scheme known to the engine. Takes effect only before the engine starts (before
    // the first profile is made); later calls do nothing.
    static void registerScheme();
    static bool isRegistered();

    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // A fresh address at which a document of the given origin can fetch the file once.
    QUrl offer(const QString &path, const QUrl &origin);
    // Forgets an address that was not asked for (or was): it is refused from now on.
    void withdraw(const QUrl &address);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    struct Offer {
        QString path;
        QUrl origin;
    };

    QHash<QString, Offer> m_offers;
};

} // namespace zentrova
