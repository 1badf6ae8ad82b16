#pragma once

#include <QString>
#include <QUrl>

namespace zentrova {

// Same scheme, host and port (the scheme's default port when none is given). Addresses without
// a host (about:blank, error pages) have no origin and match nothing.
bool sameOrigin(const QUrl &a, const QUrl &b);

// The origin as written in the log: "https://host[:port]", or what stands in for a missing one.
QString originText(const QUrl &url);

} // namespace zentrova
