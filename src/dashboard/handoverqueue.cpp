#include "dashboard/handoverqueue.h"

#include "core/diagnosticlog.h"

#include <QCoroFuture>
#include <QPromise>

#include <deque>

namespace zentrova {

namespace {

// A waiting hand-over's place. Its future ends when the hand-over may go, or when the queue has
// closed first; it resumes on a later turn of the event loop, never inside a browser signal.
struct Turn {
    QPromise<void> promise;
    bool admitted = false;
};

HandoverOutcome notHandedOver(const QString &pdfPath)
{
    _log(QLatin1String("Sending page closed before the hand-over of: ") + pdfPath);
    return HandoverOutcome::failed(QStringLiteral("the sending page closed before the PDF's turn"));
}

} // namespace

struct HandoverQueue::State {
    Step handOver;
    std::function<void()> onWaiting;
    // A hand-over is under way, or the next one has been given its turn.
    bool busy = false;
    // The last hand-over's PDF sits in the page and the user has not moved on yet.
    bool occupied = false;
    bool closed = false;
    std::deque<std::shared_ptr<Turn>> waiting;

    void end(const std::shared_ptr<Turn> &turn, bool admitted)
    {
        turn->admitted = admitted;
        turn->promise.finish();
    }

    void admitNext()
    {
        if (busy || occupied || closed || waiting.empty())
            return;
        const std::shared_ptr<Turn> next = std::move(waiting.front());
        waiting.pop_front();
        busy = true;
        end(next, true);
    }

    void finished(bool reachedPage)
    {
        busy = false;
        occupied = reachedPage && !closed;
        admitNext();
    }
};

HandoverQueue::HandoverQueue(Browser *browser, Step handOver)
    : m_state(std::make_shared<State>())
{
    m_state->handOver = std::move(handOver);
    if (!browser)
        return;
    // Only a navigation of the user's or the page's own (sending the form, following a link)
    // takes the PDF out of the page; the program's loads are the hand-overs themselves.
    m_userNavigation = QObject::connect(browser, &Browser::navigationFinished,
                                        [state = m_state.get()](const NavigationResult &result) {
                                            if (result.requestedByProgram || !state->occupied)
                                                return;
                                            state->occupied = false;
                                            state->admitNext();
                                        });
}

HandoverQueue::~HandoverQueue()
{
    QObject::disconnect(m_userNavigation);
    close();
}

QCoro::Task<HandoverOutcome> HandoverQueue::handOver(QString pdfPath)
{
    const std::shared_ptr<State> state = m_state;
    if (state->closed)
        co_return notHandedOver(pdfPath);

    if (state->busy || state->occupied || !state->waiting.empty()) {
        _log(QLatin1String("Waiting for the sending page to be sent before handing over: ") + pdfPath);
        const auto turn = std::make_shared<Turn>();
        turn->promise.start();
        state->waiting.push_back(turn);
        if (state->onWaiting)
            state->onWaiting();
        co_await turn->promise.future();
        if (!turn->admitted)
            co_return notHandedOver(pdfPath);
        if (state->closed) {
            state->finished(false);
            co_return notHandedOver(pdfPath);
        }
    } else {
        state->busy = true;
    }

    HandoverOutcome outcome;
    try {
        outcome = co_await state->handOver(pdfPath);
    } catch (...) {
        // The page was not loaded: it holds nothing new, and the next job may go.
        state->finished(false);
        throw;
    }
    state->finished(outcome.reachedPage());
    co_return outcome;
}

void HandoverQueue::onWaiting(std::function<void()> callback)
{
    m_state->onWaiting = std::move(callback);
}

void HandoverQueue::close()
{
    State &state = *m_state;
    state.closed = true;
    state.occupied = false;
    while (!state.waiting.empty()) {
        const std::shared_ptr<Turn> turn = std::move(state.waiting.front());
        state.waiting.pop_front();
        state.end(turn, false);
    }
}

bool HandoverQueue::pageOccupied() const
{
    return m_state->occupied;
}

qsizetype HandoverQueue::waiting() const
{
    return qsizetype(m_state->waiting.size());
}

} // namespace zentrova
