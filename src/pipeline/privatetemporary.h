#pragma once

#include <QString>
#include <QStringList>

namespace zentrova {

// The folder the program's temporary folders are made in: this user's own, and one that no other
// user can write, never the temporary folder that all users share. Made when missing. Throws a
// Failure saying why when there is none.
QString privateTemporaryFolder();

// The names of the entries directly in the folder, or none when the folder is not this user's
// own (or not a folder, or a link to one).
QStringList ownEntries(const QString &folder);

// Removes the entry of the folder with everything in it, when it is this user's own. It goes by
// descriptor, so that nothing swapped in meanwhile can lead it elsewhere: a link is removed as a
// link, never followed; what belongs to another user, and another file system mounted inside, is
// left as it is (and the folders holding it). True when the entry is gone.
bool removeOwnEntry(const QString &folder, const QString &name);

} // namespace zentrova
