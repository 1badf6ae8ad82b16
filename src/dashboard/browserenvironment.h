#pragma once

#include <QString>

class QWebEngineProfile;

namespace zentrova {

// The browser's process-wide environment: one named profile whose cookies, storage and cache
// live in the given folder, so a signed-in dashboard stays signed in across starts. Set up once,
// before the first browser is created; throws a Failure when the folder cannot be made.
void setUpBrowserEnvironment(const QString &profileFolder);

// The profile every browser of this process uses, or nullptr before the set-up.
QWebEngineProfile *browserProfile();

} // namespace zentrova
