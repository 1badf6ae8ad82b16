/*
 * Turns a failed system call's errno into an error's text and prints errors as ERROR lines on
 * standard error, adding for ExitRetryLater that the job waits.
 */
#include "backenderror.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zentrova::backend {

BackendError BackendError::fromErrno(ExitCode code, const std::string &message)
{
    return BackendError(code, message + ": " + std::strerror(errno));
}

void BackendError::report() const
{
    if (m_code == ExitRetryLater)
        std::fprintf(stderr, "ERROR: %s; the job waits and is tried again every one or two minutes\n",
                     what());
    else
        std::fprintf(stderr, "ERROR: %s\n", what());
}

} // namespace zentrova::backend
