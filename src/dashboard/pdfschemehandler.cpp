#include "dashboard/pdfschemehandler.h"

#include "dashboard/origin.h"

#include <QFile>
#include <QRandomGenerator>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <array>

namespace zentrova {

namespace {

const QString Host = QStringLiteral("pdf");

// 128 bits from the system's secure source, as 32 hex digits: the address is the only key.
QString freshToken()
{
    std::array<quint32, 4> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(words.data()), sizeof(words)).toHex());
}

QString tokenOf(const QUrl &address)
{
    if (address.scheme() != QLatin1String(PdfSchemeHandler::Scheme) || address.host() != Host ||
        address.hasQuery() || address.hasFragment())
        return {};
    return address.path().mid(1);
}

} // namespace

const QByteArray PdfSchemeHandler::Scheme = QByteArrayLiteral("zentrova-pdf");

void PdfSchemeHandler::registerScheme()
{
    if (isRegistered())
        return;
    QWebEngineUrlScheme scheme(Scheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure, so an HTTPS page may fetch from it; CORS-enabled, so a page may fetch at all (the
    // engine answers the fetching origin's CORS check itself; the origin is checked here).
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

bool PdfSchemeHandler::isRegistered()
{
    return QWebEngineUrlScheme::schemeByName(Scheme).name() == Scheme;
}

QUrl PdfSchemeHandler::offer(const QString &path, const QUrl &origin)
{
    const QString token = freshToken();
    m_offers.insert(token, Offer{path, origin});
    QUrl address;
    address.setScheme(QString::fromLatin1(Scheme));
    address.setHost(Host);
    address.setPath(QLatin1Char('/') + token);
    return address;
}

void PdfSchemeHandler::withdraw(const QUrl &address)
{
    m_offers.remove(tokenOf(address));
}

void PdfSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    // Whatever the request, it uses its address up.
    const QString token = tokenOf(job->requestUrl());
    const auto found = m_offers.constFind(token);
    if (token.isEmpty() || found == m_offers.constEnd()) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const Offer offer = *found;
    m_offers.erase(found);
    if (job->requestMethod() != "GET" || !sameOrigin(job->initiator(), offer.origin)) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // Owned by the job; the engine reads it in pieces as the page takes the bytes.
    auto *file = new QFile(offer.path, job);
    if (!file->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    job->reply("application/pdf", file);
}

} // namespace zentrova
