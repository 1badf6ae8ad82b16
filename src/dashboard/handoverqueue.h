#pragma once

#include "dashboard/browser.h"
#include "pipeline/handoveroutcome.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace zentrova {

// Print jobs waiting for the sending page, one hand-over at a time. The page holds one PDF: once
// a hand-over has placed one there, the next job waits for as long as the page still shows what
// the hand-over put there (the same document, the PDF alone in the file field, the badge shown
// and the chooser hidden), so that no PDF is replaced before it was sent, however the dashboard
// sends it: by posting its form, by an upload that resets the form, or by moving to another view.
// Of the jobs waiting, the one printed first goes next: conversions that end out of order
// (a short job after a long one) still reach the page in the order printed.
class HandoverQueue {
public:
    // Hands one PDF over to the sending page (Handover::handOver).
    using Step = std::function<QCoro::Task<HandoverOutcome>(const QString &pdfPath)>;

    // Between two looks at a page that still holds a PDF while jobs wait: the browser reports most
    // changes as they happen, the looks find the rest.
    static constexpr std::chrono::milliseconds LookInterval{1000};

    // Follows the browser's navigations and the page's changes; the hand-over itself is the step's.
    HandoverQueue(Browser *browser, Step handOver, std::chrono::milliseconds lookInterval = LookInterval);
    ~HandoverQueue();
    Q_DISABLE_COPY_MOVE(HandoverQueue)

    // Runs the step once no other hand-over is under way and the page holds no PDF that the user
    // has yet to send, and tells how it ended; a PDF that reached the page comes with the end of
    // its stay there (HandoverOutcome::pageLetGo). A hand-over still waiting when the queue closes
    // ends as one that did not reach the page. Failures of the step reach the caller. printedAt:
    // when the job was printed, as its spool file's listed time (only compared with another's);
    // it orders the waiting, and jobs printed at the same time go in the order they came.
    // waitingForTurn, if given, is called with true when the hand-over starts to wait for its
    // turn and with false when its wait ends (its turn came, or the queue closed). It is this one
    // hand-over's progress, told to its caller alone: a function, not a signal of the queue.
    QCoro::Task<HandoverOutcome> handOver(QString pdfPath, qint64 printedAt,
                                          std::function<void(bool)> waitingForTurn = {});

    // The page is going away: waiting hand-overs end without reaching it, later ones at once.
    void close();

    // A PDF sits in the page, waiting for the user to send it.
    bool pageOccupied() const;
    // A hand-over is under way: the page is not to be loaded by anyone else now.
    bool handingOver() const;

private:
    struct State;
    // Shared with the hand-overs under way, which may outlive the queue.
    std::shared_ptr<State> m_state;
    QList<QMetaObject::Connection> m_browserConnections;
};

} // namespace zentrova
