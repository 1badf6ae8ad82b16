#include "jobdelivery.h"

#include "backenderror.h"
#include "slug.h"
#include "temporaryname.h"
#include "uniquefd.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace zentrova::backend {

namespace {

constexpr int MaxClashes = 10000;

// What the SIGTERM handler removes; set only while SIGTERM is blocked.
volatile std::sig_atomic_t temporaryFolderFd = -1;
char temporaryName[64];

extern "C" void removeTemporaryAndExit(int)
{
    if (temporaryFolderFd >= 0)
        ::unlinkat(temporaryFolderFd, temporaryName, 0);
    ::_exit(ExitFailed);
}

// Blocks SIGTERM for its scope, so that the handler sees the temporary file's name and the
// file's existence change together.
class SigtermBlocked {
public:
    SigtermBlocked()
    {
        sigset_t terminate;
        sigemptyset(&terminate);
        sigaddset(&terminate, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &terminate, &m_previous);
    }
    ~SigtermBlocked() { ::sigprocmask(SIG_SETMASK, &m_previous, nullptr); }
    SigtermBlocked(const SigtermBlocked &) = delete;
    SigtermBlocked &operator=(const SigtermBlocked &) = delete;

private:
    sigset_t m_previous;
};

void removeTemporary(int folderFd)
{
    const SigtermBlocked blocked;
    ::unlinkat(folderFd, temporaryName, 0);
    temporaryFolderFd = -1;
}

UniqueFd createTemporary(int folderFd, std::string_view jobId)
{
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndExit;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);

    const SigtermBlocked blocked;
    for (int attempt = 0; attempt < MaxClashes; ++attempt) {
        std::snprintf(temporaryName, sizeof temporaryName, "%s",
                      temporaryFileName(jobId, ::getpid(), attempt).c_str());
        UniqueFd file(
            ::openat(folderFd, temporaryName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.valid()) {
            temporaryFolderFd = folderFd;
            return file;
        }
        if (errno != EEXIST)
            break;
    }
    throw BackendError::fromErrno(ExitRetryLater, "Cannot create the job's temporary file");
}

void writeAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            throw BackendError::fromErrno(ExitRetryLater, "Cannot write the job");
        data += written;
        size -= written;
    }
}

void copyAll(int inputFd, int outputFd)
{
    static char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(inputFd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw BackendError::fromErrno(ExitFailed, "Cannot read the job");
        if (got == 0)
            return;
        writeAll(outputFd, buffer, got);
    }
}

// Gives the temporary file the name, failing with EEXIST rather than replacing a file.
int renameWithoutReplacing(int folderFd, const char *name)
{
    if (::renameat2(folderFd, temporaryName, folderFd, name, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the flag: a hard link never replaces either.
    if (::linkat(folderFd, temporaryName, folderFd, name, 0) != 0)
        return -1;
    ::unlinkat(folderFd, temporaryName, 0);
    return 0;
}

std::string publish(int folderFd, std::string_view jobId, std::string_view slug)
{
    const SigtermBlocked blocked;
    for (int clash = 0; clash < MaxClashes; ++clash) {
        const std::string name = jobFileName(jobId, slug, clash);
        if (renameWithoutReplacing(folderFd, name.c_str()) == 0) {
            temporaryFolderFd = -1;
            return name;
        }
        if (errno != EEXIST)
            throw BackendError::fromErrno(ExitRetryLater, "Cannot name the job " + name);
    }
    throw BackendError(ExitRetryLater, "Too many jobs with the same name");
}

} // namespace

std::string deliverJob(int folderFd, int inputFd, std::string_view jobId, std::string_view slug)
{
    UniqueFd file = createTemporary(folderFd, jobId);
    try {
        copyAll(inputFd, file.get());
        if (::fsync(file.get()) != 0)
            throw BackendError::fromErrno(ExitRetryLater, "Cannot sync the job to disk");
        if (::close(file.release()) != 0)
            throw BackendError::fromErrno(ExitRetryLater, "Cannot close the job");
        std::string name = publish(folderFd, jobId, slug);
        ::fsync(folderFd);
        return name;
    } catch (...) {
        removeTemporary(folderFd);
        throw;
    }
}

} // namespace zentrova::backend
