#pragma once

#include <QFileDevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The few facts that differ between Windows and the POSIX desktops.
namespace zentrova::platform {

QString pathSeparator();
QString spoolFolder();
// True where the print path also drops PDF jobs, handed over as they are (Linux's print queue);
// elsewhere the spool folder holds PostScript and XPS jobs only.
bool takesPdfJobs();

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

// The permissions a file or folder that says what the user printed is created with: the owner's
// alone where the system goes by modes; nothing where the per-user folder's inherited access
// list already keeps it private (Windows).
std::optional<QFileDevice::Permissions> privatePermissions(bool folder);

// Takes every access of other users away from the file or folder at path (a link is left as it
// is). Returns its former mode ("0755") when there was any to take, nothing otherwise.
std::optional<QString> restrictToOwner(const QString &path);

// Keeps whatever the process and its children create from now on to the owner alone (the umask),
// the browser engine's own files too; where the per-user folders' access lists do that
// (Windows), nothing changes.
void restrictNewFilesToOwner();

// Runs make while Qt's per-user application data location lies below the given folder, where the
// system lets it be moved for a moment (POSIX: XDG_DATA_HOME). The browser engine writes a named
// profile's first files there before the profile is told its own folder.
void withApplicationDataBelow(const QString &folder, const std::function<void()> &make);

// Where the tray icon copy is written: the per-user temporary folder, or the given data folder
// where the temporary folder is shared by all users.
QString trayIconFolder(const QString &dataFolder);

// Hands memory the process has freed back to the system where its allocator keeps it for later
// (glibc's heap and arenas); nothing where the allocator returns it by itself.
void releaseFreedMemory();

} // namespace zentrova::platform
