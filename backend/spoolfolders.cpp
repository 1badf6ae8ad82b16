/*
 * Opens two levels of folders, a shared top and one folder per user id below it, and hands back
 * descriptors that later work can use in place of paths. Both levels go the same way: try to
 * create, open, set the mode if newly created, then examine what was opened. A problem with the
 * top stops the queue, as it concerns every job, while one with a user's folder asks for a later
 * retry.
 */
#include "spoolfolders.h"

#include "backenderror.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace zentrova::backend {

namespace {

// O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and
// O_DIRECTORY when it is not a folder. O_CLOEXEC keeps the descriptor from programs started later.
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string describeMode(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

UniqueFd openSpoolTop(const char *path)
{
    const std::string where = std::string("The spool folder ") + path;
    bool created = false;
    if (::mkdir(path, 0711) == 0)
        created = true;
    else if (errno != EEXIST)
        throw BackendError::fromErrno(ExitStopQueue, where + " cannot be created");

    UniqueFd top(::open(path, FolderFlags));
    if (!top.valid())
        throw BackendError::fromErrno(ExitStopQueue, where + " cannot be opened (it must be a folder)");
    // The umask may have taken bits from mkdir's mode, so the mode is set again; a folder that was
    // already there keeps its own.
    if (created && ::fchmod(top.get(), 0711) != 0)
        throw BackendError::fromErrno(ExitStopQueue, where + " cannot be given mode 0711");

    struct stat status {};
    // Examined through the descriptor, so the answer concerns the very folder that is returned,
    // even if the path is changed meanwhile.
    if (::fstat(top.get(), &status) != 0)
        throw BackendError::fromErrno(ExitStopQueue, where + " cannot be examined");
    const std::string fix = "; the queue stays stopped until it is owned by root with mode 0711";
    if (status.st_uid != 0)
        throw BackendError(ExitStopQueue, where + " is owned by user id " + std::to_string(status.st_uid) +
                                              ", not by root" + fix);
    // A group other than root's that may write there is as dangerous as everyone.
    if ((status.st_mode & S_IWOTH) || ((status.st_mode & S_IWGRP) && status.st_gid != 0))
        throw BackendError(ExitStopQueue, where + " is writable by others (mode " +
                                              describeMode(status.st_mode) + ")" + fix);
    return top;
}

UniqueFd openUserFolder(int topFd, const char *topPath, uid_t uid, gid_t gid)
{
    const std::string name = std::to_string(uid);
    const std::string where = std::string("The spool folder ") + topPath + "/" + name;
    bool created = false;
    // Both steps work relative to topFd, the top already checked; topPath serves the messages
    // alone.
    if (::mkdirat(topFd, name.c_str(), 0700) == 0)
        created = true;
    else if (errno != EEXIST)
        throw BackendError::fromErrno(ExitRetryLater, where + " cannot be created");

    UniqueFd folder(::openat(topFd, name.c_str(), FolderFlags));
    if (!folder.valid())
        throw BackendError::fromErrno(ExitRetryLater, where + " cannot be opened (it must be a folder)");
    // A new folder belongs to the creating process at first, so it is given to the user before the
    // owner check below.
    if (created && (::fchown(folder.get(), uid, gid) != 0 || ::fchmod(folder.get(), 0700) != 0))
        throw BackendError::fromErrno(ExitRetryLater, where + " cannot be handed to its user");

    struct stat status {};
    if (::fstat(folder.get(), &status) != 0)
        throw BackendError::fromErrno(ExitRetryLater, where + " cannot be examined");
    if (status.st_uid != uid)
        throw BackendError(ExitRetryLater, where + " is owned by user id " + std::to_string(status.st_uid) +
                                               ", not by its user");
    return folder;
}

} // namespace zentrova::backend
