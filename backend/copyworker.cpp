/*
 * Forks a child that runs the copy while the parent waits and hands back its exit status. The
 * child's pid, shared through workerPid, lets the parent's SIGTERM handler stop the child first. A
 * child killed by a signal becomes an ExitRetryLater error instead.
 */
#include "copyworker.h"

#include "backenderror.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace zentrova::backend {

namespace {

volatile std::sig_atomic_t workerPid = 0;

extern "C" void cancelWorkerAndExit(int)
{
    const pid_t worker = workerPid;
    if (worker > 0) {
        ::kill(worker, SIGTERM);
        // Waits until the child is gone, so that its own SIGTERM cleanup has finished before this
        // process exits.
        while (::waitpid(worker, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    ::_exit(ExitFailed);
}

// Leaves through _exit, so the child neither returns into the parent's code nor flushes stdio
// buffers inherited by the fork.
[[noreturn]] void runAsWorker(const std::function<int()> &copy)
{
    ::signal(SIGTERM, SIG_DFL);
    int code = ExitFailed;
    try {
        code = copy();
    } catch (const BackendError &error) {
        error.report();
        code = error.code();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "ERROR: %s\n", error.what());
    }
    ::_exit(code);
}

} // namespace

int runCopyWorker(const std::function<int()> &copy)
{
    // Blocked until the handler knows the child to pass a cancellation on to.
    sigset_t terminate, previous;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &terminate, &previous);
    const pid_t worker = ::fork();
    if (worker == 0) {
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        runAsWorker(copy);
    }
    if (worker < 0) {
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        throw BackendError::fromErrno(ExitRetryLater, "Cannot start the copy of the job");
    }
    workerPid = worker;
    struct sigaction action {};
    action.sa_handler = cancelWorkerAndExit;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);

    int status = 0;
    while (::waitpid(worker, &status, 0) < 0) {
        if (errno != EINTR)
            throw BackendError::fromErrno(ExitRetryLater, "Lost the copy of the job");
    }
    // Its pid may be another process's from now on.
    workerPid = 0;
    // A copy that throws ExitCancelJob makes the child exit with 5, which is returned here; one
    // killed by SIGKILL has no exit status and is reported with signal 9.
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    throw BackendError(ExitRetryLater, "The copy of the job ended abnormally (signal " +
                                           std::to_string(WTERMSIG(status)) + ")");
}

} // namespace zentrova::backend
