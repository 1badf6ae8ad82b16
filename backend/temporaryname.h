#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace zentrova::backend {

// ".<job id>-<process id>-<attempt>.tmp": hidden, so the program never takes it for a job.
std::string temporaryFileName(std::string_view jobId, pid_t process, int attempt);

// Whether a name in a user's folder is one temporaryFileName() makes: only such files are
// removed as left over by a backend that was killed.
bool isTemporaryFileName(std::string_view name);

} // namespace zentrova::backend
