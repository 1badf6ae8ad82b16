/*
 * Copies between descriptors with plain read and write calls, resuming after short writes and
 * EINTR; copyAll passes each block it reads to writeAll and keeps the first bytes for its caller.
 */
#include "filecopy.h"

#include "backenderror.h"

#include <cerrno>
#include <unistd.h>

namespace zentrova::backend {

namespace {

constexpr std::size_t HeadBytes = 64;

} // namespace

void writeAll(int fd, const void *data, std::size_t size)
{
    const char *next = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, next, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            throw BackendError::fromErrno(ExitRetryLater, "Cannot write the job");
        next += written;
        size -= static_cast<std::size_t>(written);
    }
}

std::string copyAll(int inputFd, int outputFd)
{
    // Shared by all calls, so two threads must not copy at once.
    static char buffer[1 << 16];
    std::string head;
    for (;;) {
        const ssize_t got = ::read(inputFd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw BackendError::fromErrno(ExitFailed, "Cannot read the job");
        if (got == 0)
            return head;
        // Short reads are gathered: after reads of 40 and 100 bytes, head takes 40, then 24, and
        // stays at 64.
        if (head.size() < HeadBytes)
            head.append(buffer, std::min(HeadBytes - head.size(), static_cast<std::size_t>(got)));
        writeAll(outputFd, buffer, static_cast<std::size_t>(got));
    }
}

} // namespace zentrova::backend
