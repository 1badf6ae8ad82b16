#pragma once

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace zentrova::testing {

// Runs the event loop until the task ends and returns its result or rethrows its failure.
// QCoro::waitFor() is not enough in tests: a task that throws leaves it waiting for ever.
// A task still running after the time limit throws std::runtime_error instead of hanging.
//
//     QVERIFY_THROWS_EXCEPTION(Failure, testing::waitFor(browser.initialize()));

namespace detail {

template <typename T> struct Outcome {
    std::optional<T> result;
    std::exception_ptr failure;
    bool done = false;
};

template <> struct Outcome<void> {
    std::exception_ptr failure;
    bool done = false;
};

// The outcome is shared, so a task that outlives a timed-out wait writes into live memory.
template <typename T> QCoro::Task<> settle(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome->result = co_await std::move(task);
    } catch (...) {
        outcome->failure = std::current_exception();
    }
    outcome->done = true;
}

} // namespace detail

template <typename T>
T waitFor(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    auto outcome = std::make_shared<detail::Outcome<T>>();
    detail::settle(std::move(task), outcome);

    const QDeadlineTimer deadline(limit);
    // Sleeps until an event comes, and at the latest at the next tick to look at the deadline.
    // The overload with a time limit would not sleep: it drops WaitForMoreEvents and spins.
    QTimer tick;
    tick.start(50);
    while (!outcome->done && !deadline.hasExpired())
        QEventLoop().processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (!outcome->done)
        throw std::runtime_error("the task did not finish in time");
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->result);
}

} // namespace zentrova::testing
