#include "core/diagnosticlog.h"
#include "core/failure.h"
#include "dashboard/handover.h"
#include "dashboard/handoverqueue.h"
#include "support/fakebrowser.h"
#include "support/loggedmessages.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zentrova;
using namespace std::chrono_literals;
using testing::FakeBrowser;
using testing::loggedMessages;

namespace {

const QUrl Dashboard(QStringLiteral("https://dashboard.test"));
const QUrl Sending(QStringLiteral("https://dashboard.test/sending/app.php"));
const QUrl Sent(QStringLiteral("https://dashboard.test/sending/sent.php"));
constexpr std::chrono::milliseconds LookInterval(20);
const QString WaitingEntry = QStringLiteral("Waiting for the sending page to be sent before handing over: ");

// Each job's end as "reached", "failed" or "thrown"; absent while it is under way or waiting.
using Outcomes = QHash<QString, QString>;

QCoro::Task<> record(QCoro::Task<HandoverOutcome> handOver, QString job, std::shared_ptr<Outcomes> outcomes)
{
    try {
        const HandoverOutcome outcome = co_await std::move(handOver);
        outcomes->insert(job, outcome.reachedPage() ? QStringLiteral("reached") : QStringLiteral("failed"));
    } catch (const Failure &) {
        outcomes->insert(job, QStringLiteral("thrown"));
    }
}

// A small PDF of the job's name in the folder; its path.
QString writePdf(const QTemporaryDir &dir, const QString &job)
{
    QFile pdf(dir.filePath(job + QStringLiteral(".pdf")));
    if (!pdf.open(QIODevice::WriteOnly) || pdf.write("%PDF-" + job.toLatin1()) < 0)
        qFatal("cannot write %s", qPrintable(pdf.fileName()));
    return pdf.fileName();
}

// The jobs were printed in the order of their names.
qint64 printedAt(const QString &job)
{
    return job.at(0).unicode();
}

} // namespace

// The sending page holds one PDF: jobs go one at a time, and once a PDF is in the page the next
// waits for the user to move on.
class TestHandoverQueue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void jobsTakeTurnsAtTheSendingPage_data()
    {
        // Steps: a job's name starts its hand-over ("a+b": two in one go); "user" and "user
        // fails": the user sends the form; "program": the program loads a page; "page refuses":
        // later scripts answer "ERR:"; "browser refuses": later loads are refused; "close": the
        // page goes away. The page itself: "reset" (its script takes the PDF out of the field or
        // puts badge and chooser back, and the watch notices), "quiet reset" (the same, unnoticed
        // by the watch), "address" (history.pushState), "renderer" (its renderer ends), "blind"
        // (looks at it fail from now on). The event loop settles after each step.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("handedOver"); // the jobs whose hand-over ran, in order
        QTest::addColumn<QString>("ends");       // each job's end; "waiting" while it waits
        QTest::addColumn<QString>("waited");     // the jobs that logged their wait
        QTest::addColumn<bool>("occupied");      // a PDF waits in the page for the user at the end

        QTest::addRow("occupied page holds the next job")
            << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QStringLiteral("a")
            << QStringLiteral("a:reached b:waiting") << QStringLiteral("b") << true;
        QTest::addRow("a hand-over under way holds the next job")
            << QStringList{QStringLiteral("a+b")} << QStringLiteral("a")
            << QStringLiteral("a:reached b:waiting") << QStringLiteral("b") << true;
        QTest::addRow("user navigation releases the oldest")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                           QStringLiteral("user")}
            << QStringLiteral("ab") << QStringLiteral("a:reached b:reached c:waiting") << QStringLiteral("bc")
            << true;
        QTest::addRow("each user navigation releases one")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                           QStringLiteral("user"), QStringLiteral("user")}
            << QStringLiteral("abc") << QStringLiteral("a:reached b:reached c:reached")
            << QStringLiteral("bc") << true;
        QTest::addRow("a send that fails to load releases too")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("user fails")}
            << QStringLiteral("ab") << QStringLiteral("a:reached b:reached") << QStringLiteral("b") << true;
        QTest::addRow("program navigation does not release")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("program")}
            << QStringLiteral("a") << QStringLiteral("a:reached b:waiting") << QStringLiteral("b") << true;
        QTest::addRow("user navigation before a hand-over releases nothing later")
            << QStringList{QStringLiteral("user"), QStringLiteral("a"), QStringLiteral("b")}
            << QStringLiteral("a") << QStringLiteral("a:reached b:waiting") << QStringLiteral("b") << true;
        QTest::addRow("of the waiting, the one printed first goes next")
            << QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b"),
                           QStringLiteral("user")}
            << QStringLiteral("ab") << QStringLiteral("a:reached c:waiting b:reached") << QStringLiteral("cb")
            << true;
        QTest::addRow("failed hand-over does not occupy")
            << QStringList{QStringLiteral("page refuses"), QStringLiteral("a"), QStringLiteral("b")}
            << QStringLiteral("ab") << QStringLiteral("a:failed b:failed") << QString() << false;
        QTest::addRow("failed hand-over lets the waiting one go")
            << QStringList{QStringLiteral("page refuses"), QStringLiteral("a+b")} << QStringLiteral("ab")
            << QStringLiteral("a:failed b:failed") << QStringLiteral("b") << false;
        // Refused at once, so the next job finds the page free.
        QTest::addRow("refused load does not occupy")
            << QStringList{QStringLiteral("browser refuses"), QStringLiteral("a+b")} << QStringLiteral("ab")
            << QStringLiteral("a:thrown b:thrown") << QString() << false;
        QTest::addRow("page reset releases the oldest")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                           QStringLiteral("reset")}
            << QStringLiteral("ab") << QStringLiteral("a:reached b:reached c:waiting") << QStringLiteral("bc")
            << true;
        QTest::addRow("address change within the page releases")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("address")}
            << QStringLiteral("ab") << QStringLiteral("a:reached b:reached") << QStringLiteral("b") << true;
        QTest::addRow("renderer end releases")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("renderer")}
            << QStringLiteral("ab") << QStringLiteral("a:reached b:reached") << QStringLiteral("b") << true;
        QTest::addRow("a look finds an unnoticed reset while a job waits")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("quiet reset")}
            << QStringLiteral("ab") << QStringLiteral("a:reached b:reached") << QStringLiteral("b") << true;
        QTest::addRow("a look finds an unnoticed reset when the next job comes")
            << QStringList{QStringLiteral("a"), QStringLiteral("quiet reset"), QStringLiteral("b")}
            << QStringLiteral("ab") << QStringLiteral("a:reached b:reached") << QStringLiteral("b") << true;
        QTest::addRow("failed looks release nothing")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("blind"),
                           QStringLiteral("quiet reset")}
            << QStringLiteral("a") << QStringLiteral("a:reached b:waiting") << QStringLiteral("b") << true;
        QTest::addRow("a reset before any job waits releases the page")
            << QStringList{QStringLiteral("a"), QStringLiteral("reset"), QStringLiteral("b")}
            << QStringLiteral("ab") << QStringLiteral("a:reached b:reached") << QString() << true;
        QTest::addRow("teardown ends the waiting ones as not reached")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                           QStringLiteral("close"), QStringLiteral("d")}
            << QStringLiteral("a") << QStringLiteral("a:reached b:failed c:failed d:failed")
            << QStringLiteral("bc") << false;
    }

    void jobsTakeTurnsAtTheSendingPage()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, handedOver);
        QFETCH(QString, ends);
        QFETCH(QString, waited);
        QFETCH(bool, occupied);

        QTemporaryDir dir;
        setLogPath(dir.filePath(QStringLiteral("app.log")));
        FakeBrowser browser;
        Handover handover(&browser, Sending, Dashboard, 5s);
        QString ran;
        HandoverQueue queue(
            &browser,
            [&](const QString &pdfPath) {
                ran += QFileInfo(pdfPath).baseName();
                return handover.handOver(pdfPath);
            },
            LookInterval);

        const auto pdfOf = [&](const QString &job) { return dir.filePath(job + QStringLiteral(".pdf")); };
        auto outcomes = std::make_shared<Outcomes>();
        QStringList started;
        // Outlives the case: a hand-over still waiting when it ends is told so later.
        const auto waiting = std::make_shared<qsizetype>(0);
        const auto start = [&](const QString &job) {
            started.append(job);
            record(queue.handOver(writePdf(dir, job), printedAt(job),
                                  [waiting](bool waits) { *waiting += waits ? 1 : -1; }),
                   job, outcomes);
        };
        // Settled: every job has ended or waits in the queue.
        const auto settle = [&] { QTRY_COMPARE(started.size() - outcomes->size(), *waiting); };

        for (const QString &step : std::as_const(steps)) {
            if (step == QLatin1String("user"))
                browser.userNavigates(Sent);
            else if (step == QLatin1String("user fails"))
                browser.userNavigates(Sent, QStringLiteral("HTTP status 500"));
            else if (step == QLatin1String("program")) {
                QSignalSpy finished(&browser, &Browser::navigationFinished);
                QCoro::waitFor(browser.load(Dashboard));
                QTRY_COMPARE(finished.count(), 1);
            } else if (step == QLatin1String("page refuses"))
                browser.scriptResult = QStringLiteral("ERR:no file field");
            else if (step == QLatin1String("browser refuses"))
                browser.loadFailure = QStringLiteral("no such address");
            else if (step == QLatin1String("close"))
                queue.close();
            else if (step == QLatin1String("reset"))
                browser.pageChanges(false);
            else if (step == QLatin1String("quiet reset")) {
                browser.pageChanges(false, false);
                // Only a look can tell.
                QTest::qWait(4 * LookInterval.count());
            } else if (step == QLatin1String("address"))
                browser.changeAddressInDocument(Sent);
            else if (step == QLatin1String("renderer"))
                browser.endRenderer();
            else if (step == QLatin1String("blind"))
                browser.inspectFailure = QStringLiteral("the page started a new navigation");
            else
                for (const QString &job : step.split(QLatin1Char('+')))
                    start(job);
            settle();
        }

        QCOMPARE(ran, handedOver);
        QStringList actualEnds;
        for (const QString &job : std::as_const(started))
            actualEnds.append(job + QLatin1Char(':') + outcomes->value(job, QStringLiteral("waiting")));
        QCOMPARE(actualEnds.join(QLatin1Char(' ')), ends);
        QString actualWaited;
        for (const QString &job : std::as_const(started))
            actualWaited += QString(job).repeated(loggedMessages().count(WaitingEntry + pdfOf(job)));
        QCOMPARE(actualWaited, waited);
        QCOMPARE(queue.pageOccupied(), occupied);
        // Every hand-over that ran loaded the sending page; none loaded it for a waiting job.
        QCOMPARE(browser.loads.count(Sending),
                 steps.contains(QStringLiteral("browser refuses")) ? 0 : ran.size());
    }

    // What the jobs' states learn of the queue: each job that starts to wait, and when its wait
    // ends; and the page is looked at only while a job waits.
    void waitingJobsAreToldAndLookedForOnlyWhileTheyWait()
    {
        QTemporaryDir dir;
        setLogPath(dir.filePath(QStringLiteral("app.log")));
        FakeBrowser browser;
        Handover handover(&browser, Sending, Dashboard, 5s);
        HandoverQueue queue(
            &browser, [&](const QString &pdfPath) { return handover.handOver(pdfPath); }, LookInterval);
        // "b waits", "b goes": each job's wait as the queue tells it.
        const auto waitsSeen = std::make_shared<QStringList>();
        QStringList &waits = *waitsSeen;
        auto outcomes = std::make_shared<Outcomes>();
        const auto start = [&](const QString &job) {
            record(queue.handOver(writePdf(dir, job), printedAt(job),
                                  [waitsSeen, job](bool waiting) {
                                      waitsSeen->append(job + (waiting ? QStringLiteral(" waits")
                                                                       : QStringLiteral(" goes")));
                                  }),
                   job, outcomes);
        };

        start(QStringLiteral("a"));
        QTRY_COMPARE(outcomes->size(), 1);
        QVERIFY(queue.pageOccupied());
        // The page holds a PDF, but nobody waits for it: it is watched, not looked at.
        QCOMPARE(browser.watches, 1);
        QTest::qWait(5 * LookInterval.count());
        QCOMPARE(browser.inspections.size(), 0);

        QVERIFY(waits.isEmpty());
        start(QStringLiteral("b"));
        start(QStringLiteral("c"));
        QCOMPARE(waits, (QStringList{QStringLiteral("b waits"), QStringLiteral("c waits")}));
        QTRY_VERIFY(browser.inspections.size() >= 3);

        browser.pageChanges(false);
        QTRY_COMPARE(outcomes->size(), 2);
        QCOMPARE(waits, (QStringList{QStringLiteral("b waits"), QStringLiteral("c waits"),
                                     QStringLiteral("b goes")}));
        QVERIFY(!queue.handingOver());
        // Its wait ends with the queue, as a hand-over that never reached the page.
        queue.close();
        QTRY_COMPARE(outcomes->size(), 3);
        QCOMPARE(waits, (QStringList{QStringLiteral("b waits"), QStringLiteral("c waits"),
                                     QStringLiteral("b goes"), QStringLiteral("c goes")}));
    }
};

QTEST_GUILESS_MAIN(TestHandoverQueue)
#include "test_handoverqueue.moc"
