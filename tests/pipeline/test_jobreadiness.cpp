/*
 * Checks when a spool file counts as completely written, using invented file identities and times
 * in place of real files and waiting. A test makes a JobReadiness, tells it what was announced
 * about a file, and then calls isComplete with a steady time and a wall-clock time of its own
 * choosing. The object remembers earlier looks and announcements, so the order of calls is part of
 * each case. What it remembers is then read back through nextQuietAt and heldBackLongerThan.
 */
#include "pipeline/jobreadiness.h"

#include <QTest>

using namespace zentrova;
using namespace std::chrono_literals;

namespace {

// The two Complete values differ in the identity announced: that of the file as it is looked at,
// or one of another size.
enum class Announcement { None, CompleteAsItIs, CompleteThenChanged, Writing };

const QString Job = QStringLiteral("/spool/job.ps");
// A fixed wall-clock time in nanoseconds. Going an hour to either side of it still fits in a
// qint64.
constexpr qint64 WallNs = 1'800'000'000'000'000'000;

FileIdentity fileChangedAgo(std::chrono::milliseconds ago, qint64 size = 1000)
{
    // A negative `ago` puts the change in the future: -1h gives WallNs plus 3.6e12. The last two
    // values are the same on every call, so two identities differ in size and change time alone.
    return FileIdentity{size, WallNs - std::chrono::nanoseconds(ago).count(), 1, 42};
}

} // namespace

Q_DECLARE_METATYPE(WriterState)
Q_DECLARE_METATYPE(Announcement)

class TestJobReadiness : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A file looked at now; `firstSeenMs` ago it was looked at already (-1: never), as it is now
    // unless `changedSinceSeen`.
    void completeFileIsTakenAndNoOther_data()
    {
        QTest::addColumn<WriterState>("writer");
        QTest::addColumn<Announcement>("announcement");
        // Negative for a change time that lies in the future.
        QTest::addColumn<int>("changedMsAgo");
        QTest::addColumn<int>("firstSeenMsAgo");
        QTest::addColumn<bool>("changedSinceSeen");
        QTest::addColumn<bool>("complete");

        const WriterState unknown = WriterState::Unknown;
        QTest::addRow("renamed in or closed, just now")
            << unknown << Announcement::CompleteAsItIs << 0 << -1 << false << true;
        QTest::addRow("closed, then written to again")
            << unknown << Announcement::CompleteThenChanged << 0 << -1 << false << false;
        QTest::addRow("written to, not closed, quiet for a minute")
            << unknown << Announcement::Writing << 60'000 << -1 << false << false;
        QTest::addRow("unannounced, changed just now")
            << unknown << Announcement::None << 100 << -1 << false << false;
        QTest::addRow("unannounced, changed 2 s ago")
            << unknown << Announcement::None << 2000 << -1 << false << true;
        // Both counts fall short of 2 s here, and they are not added together.
        QTest::addRow("unannounced, changed 1.9 s ago, seen 1.5 s ago")
            << unknown << Announcement::None << 1900 << 1500 << false << false;
        // An hour ahead of the wall clock, so the age of the change is negative and tells nothing.
        // What counts is how long the file has been seen unchanged.
        QTest::addRow("time in the future, just seen")
            << unknown << Announcement::None << -3'600'000 << -1 << false << false;
        QTest::addRow("time in the future, seen unchanged for 2 s")
            << unknown << Announcement::None << -3'600'000 << 2000 << false << true;
        QTest::addRow("time in the future, changed since seen 2 s ago")
            << unknown << Announcement::None << -3'600'000 << 2000 << true << false;
        QTest::addRow("held by its writer, quiet for a minute")
            << WriterState::Writing << Announcement::None << 60'000 << -1 << false << false;
        // A writer known to be still at it outweighs the announcement.
        QTest::addRow("held by its writer, announced complete")
            << WriterState::Writing << Announcement::CompleteAsItIs << 60'000 << -1 << false << false;
        QTest::addRow("closed by its writer, changed just now")
            << WriterState::Closed << Announcement::None << 0 << -1 << false << true;
    }

    void completeFileIsTakenAndNoOther()
    {
        QFETCH(WriterState, writer);
        QFETCH(Announcement, announcement);
        QFETCH(int, changedMsAgo);
        QFETCH(int, firstSeenMsAgo);
        QFETCH(bool, changedSinceSeen);
        QFETCH(bool, complete);

        const FileIdentity file = fileChangedAgo(std::chrono::milliseconds(changedMsAgo));
        const JobReadiness::Clock::time_point now = JobReadiness::Clock::now();
        JobReadiness readiness;
        if (firstSeenMsAgo >= 0) {
            // Size 10 instead of 1000 with the same change time: the size alone shows that the
            // file changed between the looks.
            const FileIdentity seen =
                changedSinceSeen ? fileChangedAgo(std::chrono::milliseconds(changedMsAgo), 10) : file;
            // Both clocks go back by the same amount. In the row changed 1.9 s ago and seen 1.5 s
            // ago, the file was 0.4 s old at this look. It must be held back here too, or the look
            // below would prove nothing.
            QVERIFY(!readiness.isComplete(
                Job, seen, writer, now - std::chrono::milliseconds(firstSeenMsAgo),
                WallNs - std::chrono::nanoseconds(std::chrono::milliseconds(firstSeenMsAgo)).count()));
        }
        if (announcement == Announcement::CompleteAsItIs)
            readiness.announceComplete(Job, file);
        // Announced at size 10 but looked at with size 1000, so the announcement is for a state
        // the file is no longer in.
        if (announcement == Announcement::CompleteThenChanged)
            readiness.announceComplete(Job, fileChangedAgo(std::chrono::milliseconds(changedMsAgo), 10));
        if (announcement == Announcement::Writing)
            readiness.announceWriting(Job);

        QCOMPARE(readiness.isComplete(Job, file, writer, now, WallNs), complete);
    }

    // A file held back is due for another look when its quiet time is over: counted from its
    // last change, or, for a time in the future, from when it was first seen.
    void heldBackFileIsDueWhenItsQuietTimeIsOver()
    {
        const JobReadiness::Clock::time_point now = JobReadiness::Clock::now();
        JobReadiness readiness;
        QVERIFY(!readiness.isComplete(QStringLiteral("/spool/future.ps"), fileChangedAgo(-1h),
                                      WriterState::Unknown, now, WallNs));
        // The file was first seen at `now`, so its whole quiet time is still ahead.
        QCOMPARE(readiness.nextQuietAt(), now + JobReadiness::QuietTime);
        QVERIFY(!readiness.isComplete(Job, fileChangedAgo(500ms), WriterState::Unknown, now, WallNs));
        // Of two files held back, the one due first is given: this one has 500 ms of its quiet
        // time behind it.
        QCOMPARE(readiness.nextQuietAt(), now + JobReadiness::QuietTime - 500ms);

        // Written to by a writer still at it: no quiet time tells.
        readiness.announceWriting(Job);
        QVERIFY(!readiness.isComplete(Job, fileChangedAgo(500ms), WriterState::Unknown, now, WallNs));
        // Job no longer has a due time, which leaves the future-dated file as the next one.
        QCOMPARE(readiness.nextQuietAt(), now + JobReadiness::QuietTime);
        readiness.forget(QStringLiteral("/spool/future.ps"));
        // Job is still held back, but with no time to wait for, so there is none to give.
        QCOMPARE(readiness.nextQuietAt(), std::nullopt);
    }

    // A stuck writer shows in the log once, not at every scan; a file that goes and comes back
    // is another.
    void fileHeldBackTooLongIsReportedOnce()
    {
        const JobReadiness::Clock::time_point start = JobReadiness::Clock::now();
        JobReadiness readiness;
        readiness.announceWriting(Job);
        for (const std::chrono::seconds later : {0s, 20s})
            QVERIFY(
                !readiness.isComplete(Job, fileChangedAgo(0ms), WriterState::Unknown, start + later, WallNs));
        QCOMPARE(readiness.heldBackLongerThan(30s, start + 20s), QStringList());
        // Its writer goes on writing: still held back since the start.
        QVERIFY(
            !readiness.isComplete(Job, fileChangedAgo(0ms, 2000), WriterState::Unknown, start + 31s, WallNs));
        // The new size does not restart the count: 31 s have passed since the first look, over the
        // limit of 30 s.
        QCOMPARE(readiness.heldBackLongerThan(30s, start + 31s), QStringList{Job});
        QCOMPARE(readiness.heldBackLongerThan(30s, start + 34s), QStringList());

        // Keeping nothing drops the first look, the writing announcement and the mark of having
        // been reported, so the writing has to be announced again.
        readiness.keepOnly({});
        readiness.announceWriting(Job);
        QVERIFY(!readiness.isComplete(Job, fileChangedAgo(0ms), WriterState::Unknown, start + 40s, WallNs));
        // Counted from the look at 40 s: 31 s again, and reported a second time.
        QCOMPARE(readiness.heldBackLongerThan(30s, start + 71s), QStringList{Job});
    }
};

QTEST_GUILESS_MAIN(TestJobReadiness)
#include "test_jobreadiness.moc"
