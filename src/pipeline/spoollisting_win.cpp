#include "pipeline/spoollisting.h"

#include "pipeline/jobkind.h"

#include <QDirIterator>
#include <QFileInfo>

namespace zentrova {

namespace {

QString kindOf(const QFileInfo &entry)
{
    const bool isLink = entry.isSymLink() || entry.isJunction();
    if (isLink && !entry.exists())
        return QStringLiteral("a broken link to ") + entry.symLinkTarget();
    const QString what = entry.isDir() ? QStringLiteral("a folder") : QStringLiteral("not a regular file");
    return isLink ? QStringLiteral("a link to ") + what + QStringLiteral(": ") + entry.symLinkTarget() : what;
}

} // namespace

// The directory search hands over each entry's attributes and times with its name, and the
// iterator keeps them, so this costs no more than the bare search. Names here are UTF-16 and
// cannot hold control characters, so every one is usable.
SpoolListing listPrintJobs(const QString &folder)
{
    SpoolListing listing;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        const QString name = entries.fileName();
        if (!isPrintJobName(name))
            continue;
        const QFileInfo entry = entries.fileInfo();
        if (entry.isFile())
            listing.jobs.push_back({name, entry.lastModified().toMSecsSinceEpoch()});
        else
            listing.otherEntries.push_back({name, kindOf(entry)});
    }
    return listing;
}

} // namespace zentrova
