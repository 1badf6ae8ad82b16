#pragma once

#include <sys/types.h>

namespace zentrova::backend {

// Becomes the user for good (supplementary groups, group, user) and checks that root's rights
// cannot be taken back. Throws when any step fails.
void dropPrivileges(const char *userName, uid_t uid, gid_t gid);

} // namespace zentrova::backend
