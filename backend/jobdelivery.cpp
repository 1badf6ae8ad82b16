#include "jobdelivery.h"

#include "backenderror.h"
#include "chosenpages.h"
#include "filecopy.h"
#include "jobformat.h"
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
            ::openat(folderFd, temporaryName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.valid()) {
            temporaryFolderFd = folderFd;
            return file;
        }
        if (errno != EEXIST)
            break;
    }
    throw BackendError::fromErrno(ExitRetryLater, "Cannot create the job's temporary file");
}

// Replaces the copy in the job's temporary file with a PDF of the chosen pages only, put on paper
// as the print dialog asked. The copy is unlinked first and read through its descriptor, so that
// one temporary name at a time is what a cancellation removes. A PDF that cannot be read is
// delivered as it is: the job is not lost.
UniqueFd applyChoices(int folderFd, std::string_view jobId, UniqueFd copy, const PageChoice &pages,
                      const SheetLayout &layout)
{
    removeTemporary(folderFd);
    UniqueFd chosen = createTemporary(folderFd, jobId);
    try {
        const int written = writeChosenPages(copy.get(), chosen.get(), pages, layout);
        if (layout.isAsPrinted())
            std::fprintf(stderr, "INFO: Kept %d page(s) of the PDF: %s\n", written, pages.describe().c_str());
        else
            std::fprintf(stderr, "INFO: Wrote %d page(s) of the PDF: %s; %s\n", written,
                         pages.describe().c_str(), layout.describe().c_str());
    } catch (const BackendError &) {
        throw;
    } catch (const std::exception &error) {
        if (layout.isAsPrinted())
            std::fprintf(
                stderr,
                "WARNING: The PDF could not be read to take the pages chosen (%s); it is delivered whole\n",
                error.what());
        else
            std::fprintf(stderr,
                         "WARNING: The PDF could not be read to apply the choices made (%s; %s): %s; "
                         "it is delivered as the application made it\n",
                         pages.describe().c_str(), layout.describe().c_str(), error.what());
        if (::ftruncate(chosen.get(), 0) != 0 || ::lseek(chosen.get(), 0, SEEK_SET) != 0 ||
            ::lseek(copy.get(), 0, SEEK_SET) != 0)
            throw BackendError::fromErrno(ExitRetryLater, "Cannot write the job");
        copyAll(copy.get(), chosen.get());
    }
    return chosen;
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

std::string publish(int folderFd, std::string_view jobId, std::string_view slug, JobFormat format)
{
    const SigtermBlocked blocked;
    for (int clash = 0; clash < MaxClashes; ++clash) {
        const std::string name = jobFileName(jobId, slug, clash, fileEnding(format));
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

std::string deliverJob(int folderFd, int inputFd, std::string_view jobId, std::string_view slug,
                       const PageChoice &pages, const SheetLayout &layout)
{
    UniqueFd file = createTemporary(folderFd, jobId);
    try {
        const JobFormat format = jobFormatOf(copyAll(inputFd, file.get()));
        if (format == JobFormat::Pdf && (!pages.isEveryPage() || !layout.isAsPrinted()))
            file = applyChoices(folderFd, jobId, std::move(file), pages, layout);
        if (::fsync(file.get()) != 0)
            throw BackendError::fromErrno(ExitRetryLater, "Cannot sync the job to disk");
        if (::close(file.release()) != 0)
            throw BackendError::fromErrno(ExitRetryLater, "Cannot close the job");
        std::string name = publish(folderFd, jobId, slug, format);
        ::fsync(folderFd);
        return name;
    } catch (...) {
        removeTemporary(folderFd);
        throw;
    }
}

} // namespace zentrova::backend
