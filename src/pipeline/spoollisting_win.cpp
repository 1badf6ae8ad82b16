#include "pipeline/spoollisting.h"

#include <QDirIterator>
#include <QFileInfo>

namespace zentrova {

// The directory search hands over each entry's attributes and times with its name, and the
// iterator keeps them, so this costs no more than the bare search.
std::vector<ListedJob> listPrintJobs(const QString &folder)
{
    std::vector<ListedJob> jobs;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        const QString name = entries.fileName();
        if (!isPrintJobName(name))
            continue;
        const QFileInfo entry = entries.fileInfo();
        if (entry.isFile())
            jobs.push_back({name, entry.lastModified().toMSecsSinceEpoch()});
    }
    return jobs;
}

} // namespace zentrova
