#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <optional>
#include <utility>

namespace zentrova {

// Awaits a sender's next emission of a signal, for at most a time limit when one is given, and
// tells whether the signal came. A sender that is gone, or goes while waited for, ends the wait.
//
//     co_await SignalWait(process, &QProcess::stateChanged, 5s);
//
// The signal's arguments are not taken. QCoro's own signal wait copies every one of them, the
// private tag of signals such as QProcess::stateChanged and QTimer::timeout included, and a
// queued call passes that tag as a null pointer: reading it is undefined behaviour.
// The waiting coroutine resumes from the event loop, never inside the sender's emission.
template <typename Sender, typename Signal> class SignalWait {
public:
    SignalWait(Sender *sender, Signal signal, std::optional<std::chrono::milliseconds> limit = std::nullopt)
        : m_sender(sender)
        , m_signal(signal)
        , m_limit(limit)
    {}
    // GCC 12 moves the awaited operand into the coroutine: only what to wait for is moved, and
    // only before the wait has begun.
    SignalWait(SignalWait &&other) noexcept
        : m_sender(other.m_sender)
        , m_signal(other.m_signal)
        , m_limit(other.m_limit)
    {}
    SignalWait &operator=(SignalWait &&) = delete;

    bool await_ready() const noexcept { return m_sender.isNull(); }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        m_waiting = waiting;
        QObject::connect(
            m_sender.data(), m_signal, &m_receiver, [this] { resume(true); }, Qt::QueuedConnection);
        QObject::connect(
            m_sender.data(), &QObject::destroyed, &m_receiver, [this] { resume(false); },
            Qt::QueuedConnection);
        if (m_limit) {
            m_timer.setSingleShot(true);
            QObject::connect(
                &m_timer, &QTimer::timeout, &m_receiver, [this] { resume(false); }, Qt::QueuedConnection);
            m_timer.start(*m_limit);
        }
    }

    bool await_resume() const noexcept { return m_signalled; }

private:
    // The resumed coroutine ends this wait, and this object with it, before resume() returns:
    // nothing here is touched after the resumption. Calls still queued for the receiver are
    // dropped when it goes, and one that runs before that finds no coroutine waiting.
    void resume(bool signalled)
    {
        if (!m_waiting)
            return;
        m_signalled = signalled;
        m_timer.stop();
        std::exchange(m_waiting, {}).resume();
    }

    QPointer<Sender> m_sender;
    Signal m_signal;
    std::optional<std::chrono::milliseconds> m_limit;
    QObject m_receiver;
    QTimer m_timer;
    std::coroutine_handle<> m_waiting;
    bool m_signalled = false;
};

} // namespace zentrova
