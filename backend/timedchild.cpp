/*
 * Forks a child to run the work and carries its string back through a pipe. The parent collects
 * bytes until end of file or the deadline, then reaps the child, so no zombie is left. A report
 * counts only if the child also exits with 0; partial output is dropped otherwise.
 */
#include "timedchild.h"

#include "backenderror.h"
#include "uniquefd.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zentrova::backend {

namespace {

[[noreturn]] void runAsChild(pid_t parent, int reportFd, const std::function<std::string()> &work)
{
    // A cancelled job ends the caller, which cleans up after both: the child only has to go.
    ::signal(SIGTERM, SIG_DFL);
    // The death signal covers only a parent that dies after this call, so the parent's id is
    // compared afterwards to catch one that died between fork and here.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        ::_exit(127);
    std::string report;
    try {
        report = work();
    } catch (...) {
        ::_exit(127);
    }
    // A pipe may take only part of the report at a time, so writing resumes at the first unsent
    // byte.
    for (std::size_t written = 0; written < report.size();) {
        const ssize_t count = ::write(reportFd, report.data() + written, report.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            ::_exit(127);
        written += static_cast<std::size_t>(count);
    }
    // Neither the caller's buffers nor its exit handlers are the child's to run.
    ::_exit(0);
}

int waitFor(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

} // namespace

ChildOutcome runTimedChild(std::chrono::milliseconds timeLimit, const std::function<std::string()> &work)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw BackendError::fromErrno(ExitRetryLater, "Cannot start working on the job");
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        throw BackendError::fromErrno(ExitRetryLater, "Cannot start working on the job");
    if (child == 0)
        runAsChild(parent, writeEnd.get(), work);
    // While the parent holds a write end, read() would never see end of file, even after the child
    // exits.
    writeEnd.reset();

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeLimit;
    std::string report;
    for (;;) {
        // Rounded up, so 0.4 ms left waits 1 ms; rounding down would give 0 and count as out of
        // time early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            ::kill(child, SIGKILL);
            waitFor(child);
            return {ChildOutcome::Ended::OutOfTime, {}};
        }
        pollfd readable{readEnd.get(), POLLIN, 0};
        // Capping each wait at a minute keeps the value within int; longer limits simply take more
        // rounds.
        const int ready = ::poll(&readable, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (ready < 0 && errno != EINTR) {
            ::kill(child, SIGKILL);
            waitFor(child);
            throw BackendError::fromErrno(ExitRetryLater, "Lost the work on the job");
        }
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t count = ::read(readEnd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break; // the child is done, or died
        report.append(buffer, static_cast<std::size_t>(count));
    }
    // End of file alone doesn't tell success from a crash; the exit status does. A failed wait
    // gives -1 and counts as abnormal.
    const int status = waitFor(child);
    if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {ChildOutcome::Ended::Reported, std::move(report)};
    return {ChildOutcome::Ended::Abnormally, {}};
}

} // namespace zentrova::backend
