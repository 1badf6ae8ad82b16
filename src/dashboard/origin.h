#pragma once

#include <QString>
#include <QUrl>

namespace zentrova {

// True when both addresses have the same scheme, host and port (a default port counts as given);
// an address without a host has no origin to share.
bool sameOrigin(const QUrl &a, const QUrl &b);

// The origin as a log shows it: "https://host[:port]", "null (scheme)" for an address without a
// host, "(no document)" for none.
QString originText(const QUrl &url);

} // namespace zentrova
