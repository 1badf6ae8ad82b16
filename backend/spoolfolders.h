#pragma once

#include "uniquefd.h"

#include <sys/types.h>

namespace zentrova::backend {

// Opens the spool folders' top, creating it (owned by root, mode 0711) when it is missing.
// Throws a queue-stopping error when it is no folder, is not owned by root, or others may
// write to it: anyone who can write there could plant a link where a user's folder belongs.
UniqueFd openSpoolTop(const char *path);

// Opens the user's own folder below the top, named by the numeric user id, creating it (owned by
// the user, mode 0700) when it is missing. Throws when it exists and is not the user's folder.
UniqueFd openUserFolder(int topFd, const char *topPath, uid_t uid, gid_t gid);

} // namespace zentrova::backend
