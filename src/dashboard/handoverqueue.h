#pragma once

#include "core/handoveroutcome.h"
#include "dashboard/browser.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QString>

#include <functional>
#include <memory>

namespace zentrova {

// Print jobs waiting for the sending page, one hand-over at a time. The page holds one PDF: once
// a hand-over has placed one there, the next job waits until the user has moved on (sent the
// form, or gone to another page), so that no PDF is replaced before it was sent. Jobs go in the
// order they arrived.
class HandoverQueue {
public:
    // Hands one PDF over to the sending page (Handover::handOver).
    using Step = std::function<QCoro::Task<HandoverOutcome>(const QString &pdfPath)>;

    // Listens to the browser's navigations for the user's; the hand-over itself is the step's.
    HandoverQueue(Browser *browser, Step handOver);
    ~HandoverQueue();
    Q_DISABLE_COPY_MOVE(HandoverQueue)

    // Runs the step once no other hand-over is under way and the page holds no PDF that the user
    // has yet to send, and tells how it ended. A hand-over still waiting when the queue closes
    // ends as one that did not reach the page. Failures of the step reach the caller.
    QCoro::Task<HandoverOutcome> handOver(QString pdfPath);

    // Calls back whenever a hand-over starts to wait for its turn.
    void onWaiting(std::function<void()> callback);

    // The page is going away: waiting hand-overs end without reaching it, later ones at once.
    void close();

    // A PDF sits in the page, waiting for the user to send it.
    bool pageOccupied() const;
    // Hand-overs waiting for their turn.
    qsizetype waiting() const;

private:
    struct State;
    // Shared with the hand-overs under way, which may outlive the queue.
    std::shared_ptr<State> m_state;
    QMetaObject::Connection m_userNavigation;
};

} // namespace zentrova
