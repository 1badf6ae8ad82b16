#pragma once

#include "core/settings.h"
#include "pipeline/converterlookup.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace zentrova {

// Turns spool files into PDFs with the external converters: Ghostscript for PostScript jobs,
// GhostXPS for XPS jobs. A PDF job needs no converter: once it is a whole PDF it is its own
// result. Every outcome goes to the diagnostic log.
class PdfConverter {
public:
    // A converter path that is none makes jobs of that kind fail with a log entry.
    PdfConverter(std::optional<QString> gsPath, std::optional<ConverterProgram> gxps,
                 std::chrono::milliseconds timeLimit = ConverterTimeLimit);

    // Converts the spool file into the PDF beside it (pdfPathFor) and returns that path when a
    // whole, non-empty PDF came out, none otherwise (an empty spool file is not converted).
    //
    // The size of the spool file is read within this call, before it first waits; when that
    // read fails (the file is gone) a Failure is thrown, the one failure that reaches the
    // caller. The converter object may be destroyed while the returned task runs.
    QCoro::Task<std::optional<QString>> _convertToPdf(const QString &spoolPath) const;

private:
    std::optional<QString> m_gsPath;
    std::optional<ConverterProgram> m_gxps;
    std::chrono::milliseconds m_timeLimit;
};

} // namespace zentrova
