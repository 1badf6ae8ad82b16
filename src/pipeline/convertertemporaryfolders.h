#pragma once

#include <QCoroTask>
#include <QString>

namespace zentrova {

// Makes a conversion's own temporary folder, empty and for this user alone, in the private
// temporary folder (privateTemporaryFolder). Its name carries the id of the program's process, so
// that a folder outlives its use only when that process does. Throws a Failure saying why when
// none can be made.
QString makeConverterFolder();

// Removes a conversion's folder with everything in it, on a worker thread.
QCoro::Task<> removeConverterFolder(QString folder);

// Removes, on a worker thread, the conversion folders whose process has ended: what a program
// killed during a conversion left behind. Folders of running processes are kept, also those of
// other instances on the same folder. Only the user's own private folder is looked at, never the
// shared temporary folder. Throws a Failure (before it first waits) when there is no private
// folder.
QCoro::Task<> removeAbandonedConverterFolders();

} // namespace zentrova
