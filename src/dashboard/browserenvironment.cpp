#include "dashboard/browserenvironment.h"

#include "core/failure.h"
#include "core/privatefiles.h"
#include "dashboard/dashboardplatform.h"
#include "dashboard/pdfschemehandler.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWebEngineProfile>

namespace zentrova {

namespace {

QPointer<QWebEngineProfile> &profile()
{
    static QPointer<QWebEngineProfile> instance;
    return instance;
}

QPointer<PdfSchemeHandler> &schemeHandler()
{
    static QPointer<PdfSchemeHandler> instance;
    return instance;
}

} // namespace

void registerBrowserSchemes()
{
    PdfSchemeHandler::registerScheme();
}

void setUpBrowserEnvironment(const QString &profileFolder)
{
    if (profile())
        return;
    // In case the start did not: the engine has not started before its first profile.
    registerBrowserSchemes();
    if (!makePrivateFolder(profileFolder))
        throw Failure(QStringLiteral("Cannot create the browser profile folder %1").arg(profileFolder));

    // Owned by the application so it outlives every page that uses it. Made while the default
    // place of its files is below the profile folder: it writes there before it is told its own.
    QWebEngineProfile *created = nullptr;
    platform::withApplicationDataBelow(profileFolder, [&created] {
        created = new QWebEngineProfile(QStringLiteral("Zentrova"), QCoreApplication::instance());
    });
    created->setPersistentStoragePath(profileFolder);
    created->setCachePath(profileFolder);
    created->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    if (PdfSchemeHandler::isRegistered()) {
        schemeHandler() = new PdfSchemeHandler(created);
        created->installUrlSchemeHandler(PdfSchemeHandler::Scheme, schemeHandler());
    }
    profile() = created;
}

QWebEngineProfile *browserProfile()
{
    return profile();
}

PdfSchemeHandler *pdfSchemeHandler()
{
    return schemeHandler();
}

} // namespace zentrova
