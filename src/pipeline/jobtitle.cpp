/*
 * Reduces a spool path to its file name, then strips the job's ending and the queue's number
 * prefix.
 */
#include "pipeline/jobtitle.h"

#include "pipeline/jobkind.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace zentrova {

QString jobTitle(const QString &spoolPath)
{
    QString name = QFileInfo(spoolPath).fileName();
    if (const std::optional<JobKind> kind = jobKindOf(name))
        name.chop(jobEnding(*kind).size());
    // "12-My_Report" becomes "My Report"; a name without the number prefix keeps its underscores.
    static const QRegularExpression queueName(QStringLiteral("^[0-9]+-(.+)$"));
    if (const QRegularExpressionMatch match = queueName.match(name); match.hasMatch())
        name = match.captured(1).replace(QLatin1Char('_'), QLatin1Char(' '));
    return name.isEmpty() ? QFileInfo(spoolPath).fileName() : name;
}

} // namespace zentrova
