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
        // page goes away. The event loop settles after each step.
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
        HandoverQueue queue(&browser, [&](const QString &pdfPath) {
            ran += QFileInfo(pdfPath).baseName();
            return handover.handOver(pdfPath);
        });

        const auto pdfOf = [&](const QString &job) { return dir.filePath(job + QStringLiteral(".pdf")); };
        auto outcomes = std::make_shared<Outcomes>();
        QStringList started;
        const auto start = [&](const QString &job) {
            QFile pdf(pdfOf(job));
            QVERIFY(pdf.open(QIODevice::WriteOnly));
            pdf.write("%PDF-" + job.toLatin1());
            pdf.close();
            started.append(job);
            record(queue.handOver(pdf.fileName()), job, outcomes);
        };
        // Settled: every job has ended or waits in the queue.
        const auto settle = [&] { QTRY_COMPARE(started.size() - outcomes->size(), queue.waiting()); };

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
};

QTEST_GUILESS_MAIN(TestHandoverQueue)
#include "test_handoverqueue.moc"
