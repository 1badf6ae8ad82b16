#include "pipeline/spoollisting.h"

#include "pipeline/jobkind.h"
#include "pipeline/spoolfilename.h"

#include <QFile>

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace zentrova {

namespace {

struct CloseDir {
    void operator()(DIR *dir) const { ::closedir(dir); }
};

} // namespace

SpoolListing listPrintJobs(const QString &folder)
{
    SpoolListing listing;
    const std::unique_ptr<DIR, CloseDir> dir(::opendir(QFile::encodeName(folder).constData()));
    if (!dir)
        return listing;
    while (const dirent *entry = ::readdir(dir.get())) {
        if (!jobKindOf(QByteArrayView(entry->d_name)))
            continue;
        // Followed, so that a link counts as what it points to.
        struct stat info;
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode))
            continue;
        const QByteArrayView name(entry->d_name);
        if (!isUsableFileName(name)) {
            listing.unusableNames.push_back(escapedFileName(name));
            continue;
        }
        listing.jobs.push_back({QFile::decodeName(entry->d_name),
                                qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec});
    }
    return listing;
}

} // namespace zentrova
