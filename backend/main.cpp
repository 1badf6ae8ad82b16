// The print queue's backend: CUPS runs it as root (installed owned by root, mode 0700) with
// argv = job id, user, title, copies, options [, file] and the job on standard input unless a
// file is named. It delivers the job as one file into the user's own spool folder below the top
// fixed at build time, a PDF (the application's own, only the pages chosen kept, put on paper as
// the print dialog asked) or PostScript (what the scheduler's filters made of any other document);
// nothing given at run time can change where it writes.
// Messages go to standard error, which the scheduler keeps in its log.

#include "backenderror.h"
#include "copyworker.h"
#include "jobdelivery.h"
#include "jobhold.h"
#include "pagechoice.h"
#include "privileges.h"
#include "sheetlayout.h"
#include "slug.h"
#include "spoolfolders.h"
#include "staletemporaries.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace zentrova::backend;

namespace {

constexpr const char *SpoolTop = ZENTROVA_BACKEND_SPOOL_TOP;
// A scheduler that is busy for a moment gets a second and a third request a second apart.
constexpr int HoldAttempts = 3;

// Outside text as it may appear in one log line.
std::string printable(const char *text)
{
    std::string shown;
    for (const char *byte = text; *byte; ++byte)
        shown += std::isprint(static_cast<unsigned char>(*byte)) ? *byte : '?';
    return shown;
}

bool isJobId(const char *text)
{
    const std::size_t length = std::strlen(text);
    if (length == 0 || length > 10)
        return false;
    for (const char *digit = text; *digit; ++digit) {
        if (*digit < '0' || *digit > '9')
            return false;
    }
    return true;
}

struct User {
    std::string name;
    uid_t uid;
    gid_t gid;
};

User findUser(const char *name)
{
    errno = 0;
    const passwd *entry = ::getpwnam(name);
    // Other values of errno (ENOENT, ESRCH, EBADF, EPERM...) mean only that the name is unknown.
    const bool lookupFailed = errno == EIO || errno == EINTR || errno == EMFILE || errno == ENFILE ||
                              errno == ENOMEM || errno == ERANGE;
    if (!entry && lookupFailed)
        throw BackendError::fromErrno(ExitRetryLater, "Cannot look up the user \"" + printable(name) + "\"");
    // An unknown name is what a user directory out of reach answers too, and an account may come
    // back: the job waits like any other that a fault keeps out of its folder, and only someone
    // who cancels it ends it.
    if (!entry)
        throw BackendError(ExitRetryLater,
                           "The user \"" + printable(name) + "\" is not known on this machine");
    return {entry->pw_name, entry->pw_uid, entry->pw_gid};
}

int deliver(int argc, char **argv)
{
    const char *jobId = argv[1];
    if (!isJobId(jobId))
        throw BackendError(ExitFailed, "The job id \"" + printable(jobId) + "\" is not a number");
    if (::geteuid() != 0)
        throw BackendError(ExitStopQueue,
                           "The zentrova backend must run as root: install it owned by root with mode 0700");

    UniqueFd top = openSpoolTop(SpoolTop);
    const User user = findUser(argv[2]);
    UniqueFd file;
    if (argc == 7) {
        // The scheduler's own spool file, readable by root only: opened before the drop.
        file.reset(::open(argv[6], O_RDONLY | O_CLOEXEC));
        if (!file.valid())
            throw BackendError::fromErrno(ExitRetryLater, "Cannot open the job file");
    }
    UniqueFd folder = openUserFolder(top.get(), SpoolTop, user.uid, user.gid);
    top.reset();
    return runCopyWorker([&] {
        dropPrivileges(user.name.c_str(), user.uid, user.gid);
        removeStaleTemporaries(folder.get());
        const std::string name =
            deliverJob(folder.get(), file.valid() ? file.get() : STDIN_FILENO, jobId, titleSlug(argv[3]),
                       PageChoice::fromOptions(argv[5]), SheetLayout::fromOptions(argv[5]));
        std::fprintf(stderr, "INFO: Delivered as %s/%u/%s\n", SpoolTop, static_cast<unsigned>(user.uid),
                     name.c_str());
        return int(ExitOk);
    });
}

// A fault the user or the administrator can fix: the job waits in the scheduler, held by this
// backend for a minute or two at a time, for as long as the fault lasts. The reason, already
// reported, is the job's status in lpstat. Returns the exit code that keeps the job waiting.
int holdUntilFixed(const char *jobId)
{
    const long long id = std::strtoll(jobId, nullptr, 10);
    std::string notHeld = "no job id";
    for (int attempt = 0; attempt < HoldAttempts && !notHeld.empty() && id > 0 && id <= INT_MAX; ++attempt) {
        if (attempt > 0)
            ::sleep(1);
        notHeld = holdJobForAWhile(static_cast<int>(id));
    }
    if (notHeld.empty())
        return ExitRetryLater;
    // The scheduler's own retries are limited and would end the job: it holds the job instead,
    // until someone releases it.
    std::fprintf(
        stderr,
        "ERROR: The job could not be held for a while (%s); it is held until released: lp -i %s -H resume\n",
        printable(notHeld.c_str()).c_str(), jobId);
    return ExitHoldJob;
}

} // namespace

int main(int argc, char **argv)
{
    ::umask(077);
    if (argc == 1) {
        // Discovery: the one device this backend offers.
        std::puts(
            "direct zentrova:/ \"Zentrova\" \"Zentrova\" \"MFG:Zentrova;MDL:Zentrova;CMD:PDF,POSTSCRIPT;\"");
        return ExitOk;
    }
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return ExitFailed;
    }
    int code = ExitFailed;
    try {
        code = deliver(argc, argv);
    } catch (const BackendError &error) {
        error.report();
        code = error.code();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "ERROR: %s\n", error.what());
    }
    if (code == ExitRetryLater)
        code = holdUntilFixed(argv[1]);
    return code;
}
