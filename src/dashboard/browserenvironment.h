#pragma once

#include <QString>

class QWebEngineProfile;

namespace zentrova {

class PdfSchemeHandler;

// Makes the program's own URL schemes known to the browser engine: once per process, before the
// QApplication is made (later than the engine's start it has no effect).
void registerBrowserSchemes();

// The browser's process-wide environment: one named profile whose cookies, storage and cache
// live in the given folder, so a signed-in dashboard stays signed in across starts. Set up once,
// before the first browser is created; throws a Failure when the folder cannot be made.
void setUpBrowserEnvironment(const QString &profileFolder);

// The profile every browser of this process uses, or nullptr before the set-up.
QWebEngineProfile *browserProfile();

// What serves files to the profile's pages (see Browser::offerFile), or nullptr before the
// set-up or when the schemes were not registered in time.
PdfSchemeHandler *pdfSchemeHandler();

} // namespace zentrova
