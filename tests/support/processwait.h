#pragma once

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <chrono>
#include <initializer_list>

namespace zentrova::testing {

// Waits on the processes a test starts through the event loop, never through QProcess's own
// waitFor...() calls nor QProcess::execute().
//
// On Windows Qt watches each process's end with a thread-pool wait on its handle. A waitFor...()
// call that sees the end first reaps the process there and then, deleting that watcher: it stops
// the wait and waits for its callbacks, but Wine 8 can still queue the callback of a wait it found
// signalled just before, and runs it after the deletion, on freed memory (a crash in a thread-pool
// worker, or some other object's memory overwritten). Through the event loop the process is reaped
// only on that callback's own notice, once the callback has run.

// Runs the event loop until done() holds, asking it again whenever one of the processes has new
// output, ends or fails, for at most the limit. Returns done()'s last answer.
template <typename Done>
bool waitUntil(std::initializer_list<QProcess *> processes, Done done, std::chrono::milliseconds limit)
{
    if (done())
        return true;
    QEventLoop loop;
    const auto check = [&loop, &done] {
        if (done())
            loop.quit();
    };
    for (QProcess *process : processes) {
        QObject::connect(process, &QIODevice::readyRead, &loop, check);
        QObject::connect(process, &QProcess::finished, &loop, check);
        QObject::connect(process, &QProcess::errorOccurred, &loop, check);
    }
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Whether the process has ended (or failed to start) within the limit.
inline bool waitForEnd(QProcess &process, std::chrono::milliseconds limit)
{
    return waitUntil(
        {&process}, [&process] { return process.state() == QProcess::NotRunning; }, limit);
}

// Whether a whole line of the process's output can be read within the limit.
inline bool waitForLine(QProcess &process, std::chrono::milliseconds limit)
{
    return waitUntil(
               {&process},
               [&process] { return process.canReadLine() || process.state() == QProcess::NotRunning; },
               limit) &&
           process.canReadLine();
}

// What is known of a process a wait gave up on, for the failure's message.
inline QByteArray processReport(QProcess &process)
{
    return QStringLiteral("state %1, error %2 (%3), exit status %4, exit code %5, unread output \"%6\", "
                          "error output \"%7\"")
        .arg(int(process.state()))
        .arg(int(process.error()))
        .arg(process.errorString())
        .arg(int(process.exitStatus()))
        .arg(process.exitCode())
        .arg(QString::fromLocal8Bit(process.peek(200)),
             QString::fromLocal8Bit(process.readAllStandardError()))
        .toLocal8Bit();
}

// A process that, when it goes while still running (a failed check left it so), is killed and
// waited for through the event loop rather than by QProcess's destructor, which would use
// waitForFinished().
class ChildProcess : public QProcess {
public:
    ~ChildProcess() override
    {
        if (state() == QProcess::NotRunning)
            return;
        kill();
        waitForEnd(*this, std::chrono::seconds(30));
    }
};

} // namespace zentrova::testing
