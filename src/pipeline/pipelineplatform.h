#pragma once

#include <QString>
#include <QStringList>

// What the print jobs and their converters are on each system.
namespace zentrova::platform {

// True where the print path also drops PDF jobs, handed over as they are (Linux's print queue);
// elsewhere the spool folder holds PostScript and XPS jobs only.
bool takesPdfJobs();

// Converter executable names, the preferred one first.
QStringList postScriptConverterNames();
QStringList xpsConverterNames();
// Tried only when no XPS converter of the names above is found anywhere: a converter that
// takes just the input and the output path (xpstopdf, where GhostXPS is not packaged).
QStringList fallbackXpsConverterNames();

// Where a converter not bundled with the program may be found: the system search path on
// desktops that install Ghostscript as a package, nothing where it must be bundled.
QString findSystemExecutable(const QString &name);

} // namespace zentrova::platform
