#pragma once

// What every benchmark shares: medians, the memory figures of a process, waiting for a task on a
// local event loop (fine here, never in the program), and the one line format bench/run.sh reads.
//
// A result line: "row|<stage>|<size>|<program figure>|<floor figure>|<ratio>", figures with
// their units; anything else on standard output is passed through as a note.

#include <QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QTimer>

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace zentrova::bench {

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline QString ratioText(double program, double floor)
{
    return floor > 0 ? QString::number(program / floor, 'f', 2) + QLatin1Char('x') : QStringLiteral("-");
}

inline void printRow(const QString &stage, const QString &size, const QString &program, const QString &floor,
                     const QString &ratio)
{
    std::printf("row|%s|%s|%s|%s|%s\n", qUtf8Printable(stage), qUtf8Printable(size), qUtf8Printable(program),
                qUtf8Printable(floor), qUtf8Printable(ratio));
    std::fflush(stdout);
}

inline void printNote(const QString &note)
{
    std::printf("%s\n", qUtf8Printable(note));
    std::fflush(stdout);
}

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"), or none when the process is gone.
inline std::optional<qint64> statusKiB(pid_t pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
    }
    return std::nullopt;
}

// Starts the process's peak resident size afresh from its present size.
inline bool resetPeak(pid_t pid)
{
    QFile clearRefs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// Runs a local event loop until the task ends (or the limit passes: then none) and returns its
// result. Exceptions are the caller's to expect; a benchmark lets them end the run. A task that
// outlives its limit writes into shared state only.
template <typename T>
std::optional<T> await(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::minutes(10))
{
    struct State {
        std::optional<T> result;
        QEventLoop *loop = nullptr;
    };
    auto state = std::make_shared<State>();
    auto settle = [](QCoro::Task<T> inner, std::shared_ptr<State> shared) -> QCoro::Task<> {
        shared->result = co_await std::move(inner);
        if (shared->loop)
            shared->loop->quit();
    };
    settle(std::move(task), state);
    if (!state->result) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
        state->loop = nullptr;
    }
    return std::move(state->result);
}

inline bool await(QCoro::Task<> task, std::chrono::milliseconds limit = std::chrono::minutes(10))
{
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    return await(wrapped(std::move(task)), limit).value_or(false);
}

} // namespace zentrova::bench
