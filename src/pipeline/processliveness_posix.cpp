#include "pipeline/processliveness.h"

#include <cerrno>
#include <signal.h>

namespace zentrova {

bool isProcessRunning(qint64 pid)
{
    // EPERM: it runs, as another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace zentrova
