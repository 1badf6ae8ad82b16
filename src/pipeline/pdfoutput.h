#pragma once

#include <QString>

namespace zentrova {

// Where a conversion writes the job's PDF: beside the spool file, under its name followed by
// ".pdf". A name so long that this would pass the file system's limit of 255 bytes is cut at a
// character and made unique again with a short digest of the whole name, followed by the job's
// ending and ".pdf". A PDF job's PDF kept after sending is named so too.
QString pdfPathFor(const QString &spoolPath);

// True when the file ends as every PDF does, with its end-of-file marker: a converter that ran
// out of disk space leaves the PDF cut short, and may even say it succeeded.
bool isCompletePdf(const QString &path);

// True when the file starts with a PDF's header ("%PDF-") and ends with its end-of-file marker:
// what a PDF print job must be to be handed over as it is.
bool isWholePdf(const QString &path);

} // namespace zentrova
