#pragma once

#include <QString>
#include <QStringList>

// The few facts that differ between Windows and the POSIX desktops.
namespace zentrova::platform {

QString pathSeparator();
QString spoolFolder();

// Folder below the executable's that holds the bundled converters.
QString converterSubfolder();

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
