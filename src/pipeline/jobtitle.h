#pragma once

#include <QString>

namespace zentrova {

// The job's title as the user gave it, read from its spool file's name: the print queue names a
// job "<job id>-<title>.ps", its title's spaces and other signs made "_". Other names give their
// name without the job's ending.
QString jobTitle(const QString &spoolPath);

} // namespace zentrova
