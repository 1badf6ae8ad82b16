#pragma once

#include "pipeline/handoveroutcome.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zentrova {

// The print jobs as the tray and the notices tell of them, read afresh from the jobs' states at
// every change. Jobs are named by a key (their spool path) and shown by their titles.
struct JobsInSight {
    struct Waiting {
        QString key;
        QString title;
        // Why the dashboard has not taken it; none: it could not be converted.
        std::optional<HoldReason> heldFor;
    };

    // The job whose PDF is in the sending page; empty for none.
    QString inPage;
    // The jobs whose PDFs wait for their turn at the page.
    QStringList waitingForPage;
    // The jobs held back or failed to convert, oldest first: they wait for the dashboard, a
    // change to their file or the user.
    QList<Waiting> waiting;
};

} // namespace zentrova
