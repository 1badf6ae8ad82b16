/*
 * Reads the folder entry by entry and sorts those that jobKindOf recognises into the listing's
 * three lists. Status is read relative to the open directory with links followed; what is no
 * regular file goes to describe, which looks again at the entry itself. The name is checked last,
 * so a named pipe with an unusable name is listed as another entry, not among the unusable names.
 */
#include "pipeline/spoollisting.h"

#include "pipeline/jobkind.h"
#include "pipeline/spoolfilename.h"

#include <QFile>

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>

namespace zentrova {

namespace {

struct CloseDir {
    void operator()(DIR *dir) const { ::closedir(dir); }
};

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

// What the entry is, itself and, for a link, what it leads to (followed is the entry's status
// with links followed, none when that could not be read). None when it has gone meanwhile.
std::optional<QString> describe(int folder, const char *name, const std::optional<struct stat> &followed)
{
    struct stat own {};
    if (::fstatat(folder, name, &own, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    if (!S_ISLNK(own.st_mode))
        return kindOf(own.st_mode);
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    // readlinkat writes no terminating null, so the text is bounded by the length it returns; a
    // failure gives -1.
    const ssize_t length = ::readlinkat(folder, name, target.data(), target.size());
    const QString shownTarget = length >= 0 ? escapedFileName(QByteArrayView(target.constData(), length))
                                            : QStringLiteral("(unreadable)");
    if (!followed)
        return QStringLiteral("a broken link to ") + shownTarget;
    return QStringLiteral("a link to ") + kindOf(followed->st_mode) + QStringLiteral(": ") + shownTarget;
}

} // namespace

SpoolListing listPrintJobs(const QString &folder)
{
    SpoolListing listing;
    const std::unique_ptr<DIR, CloseDir> dir(::opendir(QFile::encodeName(folder).constData()));
    if (!dir)
        return listing;
    // The entry, and the view of its name below, hold only until the next readdir, so whatever is
    // kept is turned into strings first.
    while (const dirent *entry = ::readdir(dir.get())) {
        if (!jobKindOf(QByteArrayView(entry->d_name)))
            continue;
        // Followed, so that a link counts as what it points to. Only looked at, never opened.
        struct stat info;
        const bool readable = ::fstatat(::dirfd(dir.get()), entry->d_name, &info, 0) == 0;
        const QByteArrayView name(entry->d_name);
        // info is filled only when fstatat succeeded, so readable is tested before its mode.
        if (!readable || !S_ISREG(info.st_mode)) {
            if (const std::optional<QString> kind =
                    describe(::dirfd(dir.get()), entry->d_name,
                             readable ? std::optional<struct stat>(info) : std::nullopt))
                listing.otherEntries.push_back({escapedFileName(name), *kind});
            continue;
        }
        if (!isUsableFileName(name)) {
            listing.unusableNames.push_back(escapedFileName(name));
            continue;
        }
        // Nanoseconds since the epoch: 2 s and 5 ns give 2'000'000'005. Widening the seconds first
        // keeps the product in 64 bits.
        listing.jobs.push_back({QFile::decodeName(entry->d_name),
                                qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec});
    }
    return listing;
}

} // namespace zentrova
