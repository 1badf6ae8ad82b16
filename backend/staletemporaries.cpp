/*
 * Deletes hour-old temporary files from one folder, working only through the descriptor it is
 * given. Each entry must pass a name test, then a check of type and age, before it is unlinked.
 */
#include "staletemporaries.h"

#include "temporaryname.h"
#include "uniquefd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace zentrova::backend {

namespace {

constexpr std::time_t StaleAfterSeconds = 60 * 60;

} // namespace

void removeStaleTemporaries(int folderFd)
{
    // A second descriptor is opened because closedir() will close the one the stream uses, while
    // folderFd stays open for the caller.
    UniqueFd listing(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *folder = listing.valid() ? ::fdopendir(listing.get()) : nullptr;
    if (!folder) {
        std::fprintf(stderr, "DEBUG: Cannot list the spool folder for leftover temporary files: %s\n",
                     std::strerror(errno));
        return;
    }
    // The stream owns the descriptor now; keeping it here too would close it twice.
    listing.release();
    const std::time_t staleBefore = std::time(nullptr) - StaleAfterSeconds;
    while (const dirent *entry = ::readdir(folder)) {
        if (!isTemporaryFileName(entry->d_name))
            continue;
        struct stat status {};
        // A file exactly 3600 seconds old stays, one of 3601 goes. Symbolic links are not
        // followed, so they fail the regular-file test.
        if (::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode) || status.st_mtime >= staleBefore)
            continue;
        if (::unlinkat(folderFd, entry->d_name, 0) == 0)
            std::fprintf(stderr, "NOTICE: Removed %s, left over by an earlier copy that did not finish\n",
                         entry->d_name);
    }
    ::closedir(folder);
}

} // namespace zentrova::backend
