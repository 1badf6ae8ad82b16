#include "pipeline/spoollisting.h"

#include "pipeline/spoolfilename.h"

#include <QFile>

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

namespace zentrova {

namespace {

// File names are bytes here. The ending is ASCII, and in UTF-8 (the encoding file names are
// decoded with) trailing ASCII bytes are those characters whatever precedes them, so the test on
// the bytes gives the same answer as the test on the decoded name, without decoding every name.
bool endsWithIgnoringAsciiCase(const char *name, size_t length, const char *lowerEnding, size_t endingLength)
{
    if (length < endingLength)
        return false;
    const char *ending = name + length - endingLength;
    for (size_t index = 0; index < endingLength; ++index) {
        const char c = ending[index];
        const char lower = c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
        if (lower != lowerEnding[index])
            return false;
    }
    return true;
}

bool hasPrintJobName(const char *name)
{
    const size_t length = std::strlen(name);
    return endsWithIgnoringAsciiCase(name, length, ".ps", 3) ||
           endsWithIgnoringAsciiCase(name, length, ".xps", 4);
}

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
        if (!hasPrintJobName(entry->d_name))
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
