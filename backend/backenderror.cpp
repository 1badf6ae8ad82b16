#include "backenderror.h"

#include <cerrno>
#include <cstring>

namespace zentrova::backend {

BackendError BackendError::fromErrno(ExitCode code, const std::string &message)
{
    return BackendError(code, message + ": " + std::strerror(errno));
}

} // namespace zentrova::backend
