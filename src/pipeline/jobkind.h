#pragma once

#include <QByteArrayView>
#include <QStringView>

#include <optional>

namespace zentrova {

enum class JobKind { PostScript, Xps, Pdf };

// The kind of print job a spool file's name gives, or none for a name that is no job's: ".ps",
// ".xps", and where the platform takes PDF jobs, ".pdf", case ignored. A PDF the program made or
// kept ("job.ps.pdf", "job.pdf.pdf", and the shortened form of an over-long name) is no job.
std::optional<JobKind> jobKindOf(QStringView name);
// The same for a name as the folder gives it in bytes: the endings are ASCII, and in UTF-8
// trailing ASCII bytes are those characters whatever precedes them, so no name is decoded.
std::optional<JobKind> jobKindOf(QByteArrayView name);

bool isPrintJobName(QStringView name);

// The ending a job's name has in the given kind, lower-cased (".ps", ".xps", ".pdf").
QLatin1StringView jobEnding(JobKind kind);

} // namespace zentrova
