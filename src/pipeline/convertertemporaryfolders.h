#pragma once

#include <QString>

namespace zentrova {

// The pattern of a conversion's own temporary folder (for QTemporaryDir): it carries the id of
// the program's process, so that a folder outlives its use only when that process does not.
QString converterFolderTemplate();

// Removes the conversion folders in the temporary folder whose process has ended: what a
// program killed during a conversion left behind. Folders of running processes are kept, also
// those of other instances on the same temporary folder; others' folders cannot be removed.
void removeAbandonedConverterFolders();

} // namespace zentrova
