#pragma once

namespace zentrova::backend {

// Removes the temporary files (temporaryname.h) older than an hour from the user's folder: what
// a backend killed while copying a job left behind. A job is written well within that hour, so
// no copy in progress is touched. Runs as the folder's user; failures are only reported.
void removeStaleTemporaries(int folderFd);

} // namespace zentrova::backend
