/*
 * Changes the process from root to the given user, then tests the result by reading the ids back
 * and by trying to become root again.
 */
#include "privileges.h"

#include "backenderror.h"

#include <grp.h>
#include <string>
#include <unistd.h>

namespace zentrova::backend {

void dropPrivileges(const char *userName, uid_t uid, gid_t gid)
{
    const std::string who = "user id " + std::to_string(uid);
    // The groups and the group id come before setuid, because afterwards the process lacks the
    // right to change them.
    if (::initgroups(userName, gid) != 0)
        throw BackendError::fromErrno(ExitRetryLater, "Cannot take the groups of " + who);
    if (::setgid(gid) != 0)
        throw BackendError::fromErrno(ExitRetryLater, "Cannot take the group id " + std::to_string(gid));
    if (::setuid(uid) != 0)
        throw BackendError::fromErrno(ExitRetryLater, "Cannot become " + who);

    const bool isUser = ::getuid() == uid && ::geteuid() == uid && ::getgid() == gid && ::getegid() == gid;
    // Success here means failure; uid 0 is exempt, since root can set it anyway.
    const bool rootRegained = uid != 0 && ::setuid(0) == 0;
    if (!isUser || rootRegained)
        throw BackendError(ExitRetryLater, "Did not become " + who + " for good");
}

} // namespace zentrova::backend
