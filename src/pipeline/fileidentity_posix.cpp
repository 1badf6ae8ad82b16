/*
 * Fills the identity from a single stat call, so that its size, time and inode belong to the same
 * file.
 */
#include "pipeline/fileidentity.h"

#include <QFile>

#include <sys/stat.h>

namespace zentrova {

std::optional<FileIdentity> fileIdentity(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    FileIdentity identity;
    identity.size = status.st_size;
    // Widened before multiplying, since seconds in nanoseconds do not fit in 32 bits.
    identity.modifiedNs = qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    identity.device = status.st_dev;
    identity.file = status.st_ino;
    return identity;
}

} // namespace zentrova
