#include "pipeline/childprocess.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace zentrova {

void bindToProgramLifetime(QProcess &process)
{
    const pid_t program = ::getpid();
    // Runs in the child between fork and exec. The death signal follows the forking thread,
    // which is the event thread and lives as long as the program.
    process.setChildProcessModifier([program] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The program may already have died before the signal was armed; then nothing
        // would ever deliver it.
        if (::getppid() != program)
            ::_exit(127);
    });
}

void setTemporaryFolder(QProcessEnvironment &environment, const QString &folder)
{
    environment.insert(QStringLiteral("TMPDIR"), folder);
}

} // namespace zentrova
