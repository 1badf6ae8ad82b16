/*
 * Checks how awaiting a SignalWait ends: true once the signal has come, false when the limit
 * passes, the sender is deleted or there is none. recordWait awaits it and writes the result into
 * a WaitRecord that the test reads. A QCoro task runs at once up to its first suspension, so the
 * wait is already listening when the test emits. The last test uses a real child process in place
 * of a plain QObject.
 */
#include "core/signalwait.h"
#include "support/waitfor.h"

#include <QCoroTask>
#include <QProcess>
#include <QTest>

#include <memory>

using namespace zentrova;
using namespace std::chrono_literals;

namespace {

struct WaitRecord {
    // Empty until the wait has ended, which keeps "still waiting" apart from an end without the
    // signal.
    std::optional<bool> signalled;
    int resumptions = 0;
};

template <typename Sender, typename Signal>
QCoro::Task<> recordWait(Sender *sender, Signal signal, std::optional<std::chrono::milliseconds> limit,
                         WaitRecord *record)
{
    // The record is written after the call has returned to the test, so it must outlive the task;
    // the tests declare it first.
    record->signalled = co_await SignalWait(sender, signal, limit);
    ++record->resumptions;
}

enum class Ending { Signal, SignalTwice, Limit, SenderDeleted, NoSender };

} // namespace

class TestSignalWait : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QObject::objectNameChanged carries the private tag after its argument, as
    // QProcess::stateChanged does.
    void endsAsTheSenderDecides_data()
    {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<bool>("signalled");
        QTest::addRow("signal") << Ending::Signal << true;
        QTest::addRow("signal twice before the event loop runs") << Ending::SignalTwice << true;
        QTest::addRow("limit") << Ending::Limit << false;
        QTest::addRow("sender deleted while waited for") << Ending::SenderDeleted << false;
        QTest::addRow("no sender") << Ending::NoSender << false;
    }

    void endsAsTheSenderDecides()
    {
        QFETCH(Ending, ending);
        QFETCH(bool, signalled);
        auto sender = std::make_unique<QObject>();
        // Only the limit row has a limit. In the other rows a false result cannot come from time
        // running out.
        const std::optional<std::chrono::milliseconds> limit =
            ending == Ending::Limit ? std::optional(1ms) : std::nullopt;

        WaitRecord record;
        QCoro::Task<> wait = recordWait(ending == Ending::NoSender ? nullptr : sender.get(),
                                        &QObject::objectNameChanged, limit, &record);
        switch (ending) {
        case Ending::SignalTwice:
            // setObjectName emits only when the name changes, so the two emissions need two
            // different names.
            sender->setObjectName(QStringLiteral("first"));
            [[fallthrough]];
        case Ending::Signal:
            sender->setObjectName(QStringLiteral("second"));
            break;
        case Ending::SenderDeleted:
            sender.reset();
            break;
        case Ending::Limit:
        case Ending::NoSender:
            break;
        }
        testing::waitFor(std::move(wait));
        // Calls still queued for the finished wait must find nothing to resume.
        QCoreApplication::sendPostedEvents();

        QCOMPARE(record.signalled, std::optional(signalled));
        QCOMPARE(record.resumptions, 1);
    }

    // Resuming inside the emission would let the waiting coroutine delete the sender under it.
    void resumesFromTheEventLoopAfterTheEmission()
    {
        QObject sender;
        WaitRecord record;
        QCoro::Task<> wait = recordWait(&sender, &QObject::objectNameChanged, std::nullopt, &record);

        sender.setObjectName(QStringLiteral("changed"));
        // The signal was emitted inside setObjectName, yet the coroutine has not gone on: its
        // resumption is only queued, and sendPostedEvents delivers it.
        QCOMPARE(record.resumptions, 0);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(record.resumptions, 1);
        QCOMPARE(record.signalled, std::optional(true));
        testing::waitFor(std::move(wait));
    }

    // The signal the converter waits on, from a real child process, until it has ended.
    void followsAProcessToItsEnd()
    {
        QProcess process;
        // The test program starts itself: with -functions, Qt Test lists its test functions and
        // exits with 0, so no other program is needed.
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-functions")});
        const auto waitForEnd = [](QProcess *child, QList<bool> *waits) -> QCoro::Task<> {
            // The state is read anew before each wait, because the process may have moved on
            // between a signal and the resumption. How many waits there are is therefore not
            // fixed.
            while (child->state() != QProcess::NotRunning)
                waits->append(co_await SignalWait(child, &QProcess::stateChanged, 30s));
        };
        QList<bool> waits;
        testing::waitFor(waitForEnd(&process, &waits));

        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(!waits.isEmpty());
        // A false would mean that 30 seconds went by without a change of state.
        QVERIFY(!waits.contains(false));
    }
};

QTEST_GUILESS_MAIN(TestSignalWait)
#include "test_signalwait.moc"
