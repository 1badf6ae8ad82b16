#pragma once

#include <QFileDevice>
#include <QString>

#include <optional>

// The few facts of the program's locations and files that differ between Windows and the POSIX
// desktops. The pipeline's and the browser's are theirs (pipeline/pipelineplatform.h,
// dashboard/dashboardplatform.h).
namespace zentrova::platform {

QString pathSeparator();
QString spoolFolder();

// Folder below the executable's that holds the bundled converters.
QString converterSubfolder();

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

// Where the tray icon copy is written: the per-user temporary folder, or the given data folder
// where the temporary folder is shared by all users. Here beside the other fixed locations, so
// that the Windows build, which has no tray, still checks it.
QString trayIconFolder(const QString &dataFolder);

} // namespace zentrova::platform
