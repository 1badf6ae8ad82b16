/*
 * Checks which notices, log lines and tray text follow from the jobs in sight. The main test is a
 * small script player: each row's events change one JobsInSight and the fake window, the notice is
 * told after each change to the jobs, and what the fake notifier recorded is compared with the
 * row's list at the end. Two further tests look at the waiting notice's drop action and at the
 * tooltip's counts. Each test function builds its own objects, and only the log folder is shared,
 * with the log file removed before each case.
 */
#include "core/diagnosticlog.h"
#include "support/fakenotifier.h"
#include "support/fakewindow.h"
#include "support/loggedmessages.h"
#include "tray/jobnotice.h"
#include "tray/traytooltip.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zentrova;
using namespace zentrova::testing;

namespace {

// The notice for a job in the page with none behind it; the rows add the number of jobs queued
// behind it.
const QString Ready = QStringLiteral("Print job ready to send");

// The key of the job with this title (a spool path, in the program).
QString keyOf(const QString &title)
{
    // "A" becomes "/spool/A.ps", so a key shown where a title belongs, or the other way round,
    // fails the comparison.
    return QStringLiteral("/spool/") + title + QStringLiteral(".ps");
}

// No reason stands for a failed conversion. "failed" events come here with an empty name and get
// nullopt, so a "held" event has to use one of the three names.
std::optional<HoldReason> reasonNamed(const QString &name)
{
    if (name == QLatin1String("signedout"))
        return HoldReason::SignedOut;
    if (name == QLatin1String("unreachable"))
        return HoldReason::Unreachable;
    if (name == QLatin1String("refused"))
        return HoldReason::Refused;
    return std::nullopt;
}

} // namespace

class TestJobNotice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and before each row of a data-driven one, so log
    // lines of one row cannot count in the next.
    void init()
    {
        QVERIFY(m_logFolder.isValid());
        // Each case's log of its own.
        QFile::remove(m_logFolder.filePath(QStringLiteral("app.log")));
        setLogPath(m_logFolder.filePath(QStringLiteral("app.log")));
    }

    // Events, in order, each a change to the jobs' states (told to the notice) or to the user:
    // "page A" (A's PDF is in the sending page; "page -": none is), "queue B,C" (their PDFs wait
    // for their turn at the page; "queue -": none), "held A unreachable" (A held back, for that
    // reason: signedout, unreachable, refused), "failed A" (A could not be converted), "gone A"
    // (A no longer waits), "look" (the window becomes the active one) and "away" (the user turns
    // to another program). Notices taken away show as "withdrawn", the waiting jobs' notice with
    // "waiting: " and its body after " | ".
    void tellsOfJobsAsLongAsTheyHold_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("shown");

        // The number is that of the queue alone: the job in the page is the one that is ready, not
        // one of those waiting.
        const QString oneMore = Ready + QStringLiteral(" \u2013 1 more waiting");
        const QString twoMore = Ready + QStringLiteral(" \u2013 2 more waiting");
        QTest::addRow("job ready elsewhere") << QStringList{QStringLiteral("page A")} << QStringList{Ready};
        QTest::addRow("job ready in front of the user")
            << QStringList{QStringLiteral("look"), QStringLiteral("page A")} << QStringList{};
        QTest::addRow("jobs queue up behind the page")
            << QStringList{QStringLiteral("page A"), QStringLiteral("queue B"), QStringLiteral("queue B,C")}
            << QStringList{Ready, oneMore, twoMore};
        // Traced: the first three events give the first three notices, and "page -" takes the last
        // away although B and C still queue. "queue C" shows nothing while the page is empty.
        // "page B" then counts C as one more, "page -" withdraws again, "queue -" is silent, and
        // "page C" has nobody behind it.
        QTest::addRow("queue drains one job at a time")
            << QStringList{QStringLiteral("page A"), QStringLiteral("queue B"), QStringLiteral("queue B,C"),
                           QStringLiteral("page -"), QStringLiteral("queue C"), QStringLiteral("page B"),
                           QStringLiteral("page -"), QStringLiteral("queue -"), QStringLiteral("page C"),
                           QStringLiteral("page -")}
            << QStringList{Ready,   oneMore,
                           twoMore, QStringLiteral("withdrawn"),
                           oneMore, QStringLiteral("withdrawn"),
                           Ready,   QStringLiteral("withdrawn")};
        // "queue B" comes while the user looks and shows nothing, but B is not forgotten: the next
        // change after "away" counts both B and C.
        QTest::addRow("user looks, then turns away")
            << QStringList{QStringLiteral("page A"), QStringLiteral("look"), QStringLiteral("queue B"),
                           QStringLiteral("away"), QStringLiteral("queue B,C")}
            << QStringList{Ready, QStringLiteral("withdrawn"), twoMore};
        // No notice was shown, so emptying the page must not record a "withdrawn" either.
        QTest::addRow("sent while the user looks: nothing to take away")
            << QStringList{QStringLiteral("look"), QStringLiteral("page A"), QStringLiteral("page -")}
            << QStringList{};
        // An active window silences the notice of a ready job but not that of a failure. The
        // failed job stays in the list through the page events without being told again, and only
        // "look" withdraws its notice.
        QTest::addRow("failure told whoever looks, until the window opens")
            << QStringList{QStringLiteral("look"),   QStringLiteral("failed Invoice 117"),
                           QStringLiteral("away"),   QStringLiteral("page A"),
                           QStringLiteral("page -"), QStringLiteral("look")}
            << QStringList{QStringLiteral("waiting: Print job could not be converted | Invoice 117"), Ready,
                           QStringLiteral("withdrawn"), QStringLiteral("waiting withdrawn")};
        // With one kind of trouble the text has no counts; with two, each kind gets its own. After
        // "gone A" the three jobs, 2 and 1, become two, 1 and 1, and once C is alone the wording
        // for a single job returns.
        QTest::addRow("one notice tells what waits and why, and goes with its jobs")
            << QStringList{QStringLiteral("held A unreachable"),
                           QStringLiteral("held B unreachable"),
                           QStringLiteral("failed C"),
                           QStringLiteral("gone A"),
                           QStringLiteral("gone B"),
                           QStringLiteral("gone C")}
            << QStringList{
                   QStringLiteral("waiting: Print job waits: the dashboard cannot be reached | A"),
                   QStringLiteral("waiting: 2 print jobs wait: the dashboard cannot be reached | A\nB"),
                   QStringLiteral(
                       "waiting: 3 print jobs wait: the dashboard cannot be reached (2); could not be "
                       "converted (1) | A\nB\nC"),
                   QStringLiteral(
                       "waiting: 2 print jobs wait: the dashboard cannot be reached (1); could not be "
                       "converted (1) | B\nC"),
                   QStringLiteral("waiting: Print job could not be converted | C"),
                   QStringLiteral("waiting withdrawn")};
        // The second "held A" changes nothing and shows nothing. B is new, so the notice returns
        // and names A as well. When B goes, A still waits but was already seen, so the notice is
        // withdrawn rather than told again for A alone.
        QTest::addRow("seen jobs are not told again, a new one brings the notice back")
            << QStringList{QStringLiteral("held A signedout"), QStringLiteral("look"),
                           QStringLiteral("held A signedout"), QStringLiteral("away"),
                           QStringLiteral("held B refused"),   QStringLiteral("gone B")}
            << QStringList{QStringLiteral("waiting: Print job waits: signed out of the dashboard | A"),
                           QStringLiteral("waiting withdrawn"),
                           QStringLiteral("waiting: 2 print jobs wait: signed out of the dashboard (1); the "
                                          "dashboard refused it (1) | A\nB"),
                           QStringLiteral("waiting withdrawn")};
        // The key is the same both times: having been told of A's failure must not keep A quiet
        // when it returns with another reason.
        QTest::addRow("a job held back after its conversion failed waits for the dashboard now")
            << QStringList{QStringLiteral("failed A"), QStringLiteral("gone A"),
                           QStringLiteral("held A refused")}
            << QStringList{QStringLiteral("waiting: Print job could not be converted | A"),
                           QStringLiteral("waiting withdrawn"),
                           QStringLiteral("waiting: Print job waits: the dashboard refused it | A")};
    }

    void tellsOfJobsAsLongAsTheyHold()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, shown);

        FakeNotifier notifier;
        FakeWindow window;
        // Declared after the notifier and the window it is given, so it is destroyed before them.
        JobNotice notice(notifier, window);
        // Kept across the events of a row: each event alters one part and leaves the rest as the
        // earlier ones made it.
        JobsInSight jobs;
        for (const QString &event : events) {
            QStringList words = event.split(QLatin1Char(' '));
            const QString verb = words.takeFirst();
            // "held" names its reason last.
            const QString reason = verb == QLatin1String("held") ? words.takeLast() : QString();
            // Titles may hold spaces: "failed Invoice 117" gives "Invoice 117" again, and "held A
            // unreachable" has already lost its last word, leaving "A".
            const QString title = words.join(QLatin1Char(' '));
            // Finds a waiting job by title, or gives -1. The cast keeps both returns of one type,
            // which a deduced return type requires.
            const auto waitingIndex = [&] {
                for (qsizetype index = 0; index < jobs.waiting.size(); ++index) {
                    if (jobs.waiting[index].title == title)
                        return index;
                }
                return qsizetype(-1);
            };
            // Goes through windowOpened() instead of jobsChanged(), with the window already active
            // so that isActive() agrees with the event.
            if (verb == QLatin1String("look")) {
                window.active = true;
                notice.windowOpened(jobs);
                continue;
            }
            // The notice is not told of this; it can find the window inactive only at a later
            // event.
            if (verb == QLatin1String("away")) {
                window.active = false;
                continue;
            }
            if (verb == QLatin1String("page")) {
                jobs.inPage = title == QLatin1String("-") ? QString() : keyOf(title);
            } else if (verb == QLatin1String("queue")) {
                // The event gives the whole queue, not an addition: "queue C" after "queue B,C"
                // leaves C alone.
                jobs.waitingForPage.clear();
                if (title != QLatin1String("-"))
                    for (const QString &queued : title.split(QLatin1Char(',')))
                        jobs.waitingForPage.append(keyOf(queued));
            } else if (verb == QLatin1String("held") || verb == QLatin1String("failed")) {
                const JobsInSight::Waiting job{keyOf(title), title, reasonNamed(reason)};
                // A job already waiting is replaced in its place, so the order in the notice's
                // body stays that in which the jobs first came.
                if (const qsizetype index = waitingIndex(); index >= 0)
                    jobs.waiting[index] = job;
                else
                    jobs.waiting.append(job);
            } else if (verb == QLatin1String("gone")) {
                // The index is used as it comes, so a row may name only a job that an earlier
                // "held" or "failed" put in the list.
                jobs.waiting.removeAt(waitingIndex());
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown event ") + event));
            }
            // Reached after every change to the jobs, even one that leaves them as they were,
            // which is how the rows check that nothing is told twice.
            notice.jobsChanged(jobs);
        }
        // Compares the whole record in order, so a notice too many fails as much as a missing one.
        QCOMPARE(notifier.shown, shown);
    }

    // The notice of the waiting jobs is critical only for a failure, offers to drop the job it
    // names first, and the log says whom it told of, each job once.
    void waitingNoticeOffersToDropItsFirstJob()
    {
        FakeNotifier notifier;
        FakeWindow window;
        JobNotice notice(notifier, window);
        QStringList dropped;
        QObject::connect(&notice, &JobNotice::dropRequested,
                         [&](const QString &key) { dropped.append(key); });

        JobsInSight jobs;
        jobs.waiting.append(
            {keyOf(QStringLiteral("Invoice 117")), QStringLiteral("Invoice 117"), HoldReason::Unreachable});
        notice.jobsChanged(jobs);
        // A copy, which later changes do not touch; it has to be fetched again after the next
        // jobsChanged().
        Notice shown = notifier.showing.value(Notifier::Kind::Waiting);
        QVERIFY(!shown.critical);
        QCOMPARE(shown.actions.size(), 1);
        QCOMPARE(shown.actions[0].key, QStringLiteral("drop:") + keyOf(QStringLiteral("Invoice 117")));
        QCOMPARE(shown.actions[0].label, QStringLiteral("Drop \u201cInvoice 117\u201d"));

        // Without a reason this is a failed conversion. It makes the notice critical, while the
        // drop action stays with Invoice 117, still first in the list.
        jobs.waiting.append({keyOf(QStringLiteral("Report")), QStringLiteral("Report"), std::nullopt});
        notice.jobsChanged(jobs);
        // Told again with nothing changed: a second log line for Report would fail the comparison
        // below.
        notice.jobsChanged(jobs);
        shown = notifier.showing.value(Notifier::Kind::Waiting);
        QVERIFY(shown.critical);
        QCOMPARE(shown.actions[0].key, QStringLiteral("drop:") + keyOf(QStringLiteral("Invoice 117")));
        // The second line names Report alone and is worded for one job, though the notice by then
        // covers two.
        QCOMPARE(loggedMessages(),
                 (QStringList{QStringLiteral(
                                  "User told: Print job waits: the dashboard cannot be reached: Invoice 117"),
                              QStringLiteral("User told: Print job could not be converted: Report")}));

        notifier.choose(QStringLiteral("drop:") + keyOf(QStringLiteral("Invoice 117")));
        // The "drop:" prefix is gone: what arrives is the bare key, "/spool/Invoice 117.ps".
        QCOMPARE(dropped, QStringList{keyOf(QStringLiteral("Invoice 117"))});
        // Another program's action names no job.
        notifier.choose(QStringLiteral("something else"));
        QCOMPARE(dropped.size(), 1);
    }

    // The tray counts the jobs that wait by what they wait for.
    void tooltipCountsTheJobsThatWaitByKind()
    {
        JobsInSight jobs;
        // With no jobs and no further text, the name stands without a dash.
        QCOMPARE(trayTooltip(jobs), QStringLiteral("Zentrova"));
        jobs.inPage = keyOf(QStringLiteral("A"));
        jobs.waitingForPage = {keyOf(QStringLiteral("B")), keyOf(QStringLiteral("C"))};
        // D and F share a reason, so they must be counted as 2 although E stands between them; H
        // has none and counts as a failed conversion.
        jobs.waiting = {{keyOf(QStringLiteral("D")), QStringLiteral("D"), HoldReason::Unreachable},
                        {keyOf(QStringLiteral("E")), QStringLiteral("E"), HoldReason::SignedOut},
                        {keyOf(QStringLiteral("F")), QStringLiteral("F"), HoldReason::Unreachable},
                        {keyOf(QStringLiteral("G")), QStringLiteral("G"), HoldReason::Refused},
                        {keyOf(QStringLiteral("H")), QStringLiteral("H"), std::nullopt}};
        // The 2 jobs waiting are B and C; A, in the page, is not counted. The kinds come in a
        // fixed order, signed out before unreachable, although D is first in the list. The text
        // passed in separately comes last.
        QCOMPARE(
            trayTooltip(jobs, {QStringLiteral("could not start its browser")}),
            QStringLiteral("Zentrova \u2013 2 print jobs waiting \u2013 1 print job held back: signed out of "
                           "the dashboard \u2013 2 print jobs held back: the dashboard cannot be reached "
                           "\u2013 1 print job held back: the dashboard refused it \u2013 1 print job could "
                           "not be converted \u2013 could not start its browser"));
    }

private:
    // One folder for all cases, deleted with the test object.
    QTemporaryDir m_logFolder;
};

// Runs with a QCoreApplication, so the test needs no display; the window is a fake.
QTEST_GUILESS_MAIN(TestJobNotice)
#include "test_jobnotice.moc"
