/*
 * Compares two addresses by scheme, host and effective port, and words an origin for messages.
 */
#include "dashboard/origin.h"

namespace zentrova {

namespace {

int effectivePort(const QUrl &url)
{
    const QString scheme = url.scheme();
    // An https address without a port thus equals one with 443; other schemes without a port give
    // -1.
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

} // namespace

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    // Two addresses without a host never match, even when identical.
    return a.scheme() == b.scheme() && !a.host().isEmpty() && a.host() == b.host() &&
           effectivePort(a) == effectivePort(b);
}

QString originText(const QUrl &url)
{
    if (url.host().isEmpty())
        return url.isEmpty() ? QStringLiteral("(no document)")
                             : QStringLiteral("null (%1)").arg(url.scheme());
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString();
}

} // namespace zentrova
