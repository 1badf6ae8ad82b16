#include "dashboard/handoverqueue.h"

#include "core/diagnosticlog.h"
#include "core/failure.h"
#include "dashboard/sendingpage.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <optional>

namespace zentrova {

namespace {

// A waiting hand-over's place. Its future ends when the hand-over may go, or when the queue has
// closed first; it resumes on a later turn of the event loop, never inside a browser signal.
struct Turn {
    qint64 printedAt = 0;
    QPromise<void> promise;
    bool admitted = false;
    // Told when the wait ends, at once: the jobs' states never show a job that has its turn, or
    // that the closed queue let go, as waiting.
    std::function<void(bool)> waitingForTurn;
};

HandoverOutcome notHandedOver(const QString &pdfPath)
{
    _log(QLatin1String("Sending page closed before the hand-over of: ") + pdfPath);
    return HandoverOutcome::failed(QStringLiteral("the sending page closed before the PDF's turn"));
}

} // namespace

struct HandoverQueue::State {
    QPointer<Browser> browser;
    Step handOver;
    // A hand-over is under way, or the next one has been given its turn.
    bool busy = false;
    // The size of the PDF the last hand-over left in the page, while the page still shows it.
    std::optional<qint64> heldPdfSize;
    // Counts the PDFs held, so that a look that answers late is not taken for a later one.
    quint64 holds = 0;
    // Ends when the page lets the PDF it holds go; true when it moved on, false when it closed.
    std::shared_ptr<QPromise<bool>> letGo;
    bool looking = false;
    bool closed = false;
    std::deque<std::shared_ptr<Turn>> waiting;
    QTimer lookTimer;

    void end(const std::shared_ptr<Turn> &turn, bool admitted)
    {
        turn->admitted = admitted;
        turn->promise.finish();
    }

    void admitNext()
    {
        if (busy || heldPdfSize || closed || waiting.empty())
            return;
        const std::shared_ptr<Turn> next = std::move(waiting.front());
        waiting.pop_front();
        busy = true;
        if (const std::function<void(bool)> told = std::exchange(next->waitingForTurn, {}))
            told(false);
        end(next, true);
    }

    // Looks at the page only while a job waits for it: nobody needs the answer otherwise.
    void updateLooks()
    {
        if (heldPdfSize && !waiting.empty() && !closed) {
            if (!lookTimer.isActive())
                lookTimer.start();
        } else {
            lookTimer.stop();
        }
    }

    void endHold(bool movedOn)
    {
        if (!letGo)
            return;
        letGo->addResult(movedOn);
        letGo->finish();
        letGo.reset();
    }

    void hold(qint64 pdfSize)
    {
        heldPdfSize = pdfSize;
        ++holds;
        letGo = std::make_shared<QPromise<bool>>();
        letGo->start();
        if (browser)
            browser->watch(heldPdfCondition(pdfSize));
        updateLooks();
    }

    void release(const QString &why)
    {
        if (!heldPdfSize)
            return;
        heldPdfSize.reset();
        ++holds;
        lookTimer.stop();
        if (browser)
            browser->unwatch();
        endHold(true);
        if (!waiting.empty())
            _log(QStringLiteral("The sending page no longer holds the last PDF (%1); the next job goes")
                     .arg(why));
        admitNext();
    }

    void finished(bool reachedPage, qint64 pdfSize)
    {
        busy = false;
        if (reachedPage && !closed)
            hold(pdfSize);
        admitNext();
    }

    // A light look: one read of the page in the program's own script world, never more than one
    // at a time, so a page that is slow to answer is not asked again and again.
    static QCoro::Task<> look(std::shared_ptr<State> state)
    {
        if (state->looking || !state->heldPdfSize || !state->browser)
            co_return;
        state->looking = true;
        const quint64 lookedAt = state->holds;
        std::optional<bool> holdsPdf;
        try {
            const QVariant answer = co_await state->browser->inspect(heldPdfCondition(*state->heldPdfSize));
            if (answer.typeId() == QMetaType::Bool)
                holdsPdf = answer.toBool();
        } catch (const Failure &) {
            // Cut off by a navigation or the renderer's end, which tell for themselves.
        }
        state->looking = false;
        if (holdsPdf == false && state->holds == lookedAt)
            state->release(QStringLiteral("its file field, badge or chooser changed"));
    }
};

HandoverQueue::HandoverQueue(Browser *browser, Step handOver, std::chrono::milliseconds lookInterval)
    : m_state(std::make_shared<State>())
{
    State *state = m_state.get();
    state->handOver = std::move(handOver);
    state->lookTimer.setInterval(lookInterval);
    QObject::connect(&state->lookTimer, &QTimer::timeout, [weak = std::weak_ptr<State>(m_state)] {
        if (const std::shared_ptr<State> locked = weak.lock())
            (void)State::look(locked);
    });
    if (!browser)
        return;
    state->browser = browser;
    // The program's own loads are the hand-overs themselves; any other navigation, a change of
    // address within the document, or the renderer's end takes the PDF out of the page. A
    // navigation counts once it has ended, so that the next hand-over does not cut off the
    // sending it may be.
    m_browserConnections = {
        QObject::connect(browser, &Browser::navigationFinished,
                         [state](const NavigationResult &result) {
                             if (!result.requestedByProgram)
                                 state->release(QStringLiteral("the page moved on to ") +
                                                result.url.toString());
                         }),
        QObject::connect(browser, &Browser::addressChangedInDocument,
                         [state](const QUrl &url) {
                             state->release(QStringLiteral("the page's address changed to ") +
                                            url.toString());
                         }),
        QObject::connect(browser, &Browser::rendererEnded,
                         [state] { state->release(QStringLiteral("the page's renderer ended")); }),
        QObject::connect(
            browser, &Browser::watchedConditionEnded,
            [state] { state->release(QStringLiteral("its file field, badge or chooser changed")); }),
    };
}

HandoverQueue::~HandoverQueue()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_browserConnections))
        QObject::disconnect(connection);
    close();
}

QCoro::Task<HandoverOutcome> HandoverQueue::handOver(QString pdfPath, qint64 printedAt,
                                                     std::function<void(bool)> waitingForTurn)
{
    const std::shared_ptr<State> state = m_state;
    if (state->closed)
        co_return notHandedOver(pdfPath);

    if (state->busy || state->heldPdfSize || !state->waiting.empty()) {
        _log(QLatin1String("Waiting for the sending page to be sent before handing over: ") + pdfPath);
        const auto turn = std::make_shared<Turn>();
        turn->printedAt = printedAt;
        turn->waitingForTurn = waitingForTurn;
        turn->promise.start();
        const auto later = std::upper_bound(
            state->waiting.cbegin(), state->waiting.cend(), printedAt,
            [](qint64 time, const std::shared_ptr<Turn> &waiting) { return time < waiting->printedAt; });
        state->waiting.insert(later, turn);
        if (waitingForTurn)
            waitingForTurn(true);
        state->updateLooks();
        // The page may have moved on in a way nothing reported.
        if (!state->busy)
            (void)State::look(state);
        co_await turn->promise.future();
        if (const std::function<void(bool)> told = std::exchange(turn->waitingForTurn, {}))
            told(false);
        if (!turn->admitted)
            co_return notHandedOver(pdfPath);
        if (state->closed) {
            state->finished(false, 0);
            co_return notHandedOver(pdfPath);
        }
    } else {
        state->busy = true;
    }

    // The PDF's size, before the page may hold it, tells it apart in the file field.
    const qint64 pdfSize = QFileInfo(pdfPath).size();
    HandoverOutcome outcome;
    try {
        outcome = co_await state->handOver(pdfPath);
    } catch (...) {
        // The page was not loaded: it holds nothing new, and the next job may go.
        state->finished(false, 0);
        throw;
    }
    state->finished(outcome.reachedPage(), pdfSize);
    if (outcome.reachedPage() && state->letGo)
        outcome.pageLetGo = state->letGo->future();
    co_return outcome;
}

void HandoverQueue::close()
{
    State &state = *m_state;
    state.closed = true;
    state.heldPdfSize.reset();
    state.lookTimer.stop();
    state.endHold(false);
    while (!state.waiting.empty()) {
        const std::shared_ptr<Turn> turn = std::move(state.waiting.front());
        state.waiting.pop_front();
        if (const std::function<void(bool)> told = std::exchange(turn->waitingForTurn, {}))
            told(false);
        state.end(turn, false);
    }
}

bool HandoverQueue::pageOccupied() const
{
    return m_state->heldPdfSize.has_value();
}

bool HandoverQueue::handingOver() const
{
    return m_state->busy;
}

} // namespace zentrova
