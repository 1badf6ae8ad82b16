/*
 * Runs work in a child process under a time limit and checks how its end is told: a report, a
 * timeout or an abnormal end. The work is a lambda that runs in the child, so it may hang, abort
 * or throw without taking the test down. A second test kills the calling process and follows the
 * child through a pipe and a process descriptor.
 */
#include "backenderror.h"
#include "timedchild.h"

#include <QTest>

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zentrova::backend;
using namespace std::chrono_literals;

class TestTimedChild : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void outcomes_data()
    {
        QTest::addColumn<int>("work");
        QTest::addColumn<int>("ended");

        // More than a pipe holds: the report is read while the child writes it.
        QTest::addRow("a long report") << 0 << int(ChildOutcome::Ended::Reported);
        QTest::addRow("work without end") << 1 << int(ChildOutcome::Ended::OutOfTime);
        QTest::addRow("a crash") << 2 << int(ChildOutcome::Ended::Abnormally);
        QTest::addRow("an exception") << 3 << int(ChildOutcome::Ended::Abnormally);
    }

    void outcomes()
    {
        QFETCH(int, work);
        QFETCH(int, ended);

        const std::string longReport(1'000'000, 'x');
        // Only the endless work should use up its limit, so that one is short; the long report
        // gets 60 s to allow for a slow machine.
        const ChildOutcome outcome = runTimedChild(work == 0 ? 60s : 300ms, [&]() -> std::string {
            switch (work) {
            case 1:
                for (;;)
                    ::pause();
            case 2:
                // Straight to the signal, past Qt Test's crash handler.
                ::signal(SIGABRT, SIG_DFL);
                std::abort();
            case 3:
                throw std::runtime_error("no report");
            }
            return longReport;
        });
        QCOMPARE(int(outcome.ended), ended);
        // Without a finished report the text must be empty, not a part of one.
        QCOMPARE(outcome.report.size(), work == 0 ? longReport.size() : 0);
    }

    // Killed, the caller leaves no child behind to go on with the work.
    void theChildEndsWithItsCaller()
    {
        // Orphans come to this process, which can then see how they ended.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        const pid_t caller = ::fork();
        if (caller == 0) {
            // The limit of 600 s is far beyond the 30 s waited below, so a timeout cannot be what
            // ends the child.
            runTimedChild(600s, [&]() -> std::string {
                const pid_t self = ::getpid();
                // The child sends its own process id, since the test knows only the id of the
                // caller in between.
                if (::write(fds[1], &self, sizeof self) != sizeof self)
                    std::abort();
                for (;;)
                    ::pause();
            });
            ::_exit(0);
        }
        ::close(fds[1]);
        pid_t child = 0;
        QCOMPARE(::read(fds[0], &child, sizeof child), ssize_t(sizeof child));
        ::close(fds[0]);
        // Opened while the child still runs. The descriptor becomes readable when the process
        // ends, which allows a wait with a limit; waitpid has none.
        const int childEnds = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
        QVERIFY(childEnds >= 0);
        ::kill(caller, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(caller, &status, 0), caller);
        pollfd ended{childEnds, POLLIN, 0};
        const bool childEnded = ::poll(&ended, 1, 30'000) == 1;
        ::close(childEnds);
        // A child that lives on is killed here, or the waitpid below would block for ever. The
        // verdict waits until it is reaped.
        if (!childEnded)
            ::kill(child, SIGKILL);
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(childEnded, "the child lives on");
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGKILL);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
};

QTEST_GUILESS_MAIN(TestTimedChild)
#include "test_timedchild.moc"
