#pragma once

#include "pipeline/handoveroutcome.h"

#include <QFuture>
#include <QString>

#include <optional>

namespace zentrova {

// What one try at a print job came to: the one change its record takes when the try ends
// (SpoolWatcher applies it).
struct JobEnd {
    enum class Kind {
        // No try counts (the page went, or the file changed while it was converted): the job is
        // free again. `line` tells why.
        Released,
        // No usable PDF came out.
        ConversionFailed,
        // The PDF did not reach the page, for `missed`.
        Missed,
        // The PDF is in the page until `pageLetGo` ends.
        InPage,
        // The page has taken the PDF: the spool file goes.
        Delivered,
        // A step failed in a way it did not guard; `line` tells how. The scan ends.
        Failed,
    };

    Kind kind;
    QString line = {};
    HoldReason missed = HoldReason::Refused;
    std::optional<QFuture<bool>> pageLetGo = {};
};

} // namespace zentrova
