#include "dashboard/browserenvironment.h"

#include "core/failure.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QWebEngineProfile>

namespace zentrova {

namespace {

QPointer<QWebEngineProfile> &profile()
{
    static QPointer<QWebEngineProfile> instance;
    return instance;
}

} // namespace

void setUpBrowserEnvironment(const QString &profileFolder)
{
    if (profile())
        return;
    if (!QDir().mkpath(profileFolder))
        throw Failure(QStringLiteral("Cannot create the browser profile folder %1").arg(profileFolder));

    // Owned by the application so it outlives every page that uses it.
    auto *created = new QWebEngineProfile(QStringLiteral("Zentrova"), QCoreApplication::instance());
    created->setPersistentStoragePath(profileFolder);
    created->setCachePath(profileFolder);
    created->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    profile() = created;
}

QWebEngineProfile *browserProfile()
{
    return profile();
}

} // namespace zentrova
