/*
 * Runs the spool watcher against a temporary spool folder, wired to a converter program named by
 * an environment variable, a hand-over queue and a browser object that records what is done to it.
 * The watcher reaches the others only through callbacks: one turns a job's path into a PDF, the
 * next queues that PDF for the sending page. Each test sets its log path before the watcher
 * exists, drops files, waits until no job is in hand, and then judges by log lines, files on disk
 * and the browser's records.
 */
#include "core/diagnosticlog.h"
#include "core/locations.h"
#include "dashboard/handover.h"
#include "dashboard/handoverqueue.h"
#include "pipeline/converter.h"
#include "pipeline/pipelineplatform.h"
#include "pipeline/spoolwatcher.h"
#include "support/fakebrowser.h"
#include "support/loggedmessages.h"
#include "support/platformfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace zentrova;
using namespace std::chrono_literals;
using zentrova::testing::FakeBrowser;
using zentrova::testing::loggedMessages;
using zentrova::testing::usePrivateTemporaryFolder;

// The spool watcher with the program's own conversion (run on the fake converter) and hand-over
// (on the fake browser, whose page sends itself): overlapping scans with slow conversions still
// give every file one job, and each PDF is sent before the next is placed into the page.
class TestJobRoad : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_runtimeParent;

private Q_SLOTS:
    // Qt Test runs this once before the tests and runs none of them if a check here fails.
    void initTestCase()
    {
        QVERIFY(m_runtimeParent.isValid());
        QVERIFY(usePrivateTemporaryFolder(m_runtimeParent.filePath(QStringLiteral("runtime"))));
    }

    void overlappingScansGiveEachFileOneJob()
    {
        // Declared first so that it is destroyed last: the folder is removed only after the
        // watcher and the browser are gone.
        QTemporaryDir root;
        const QString spool = root.filePath(QStringLiteral("spool"));
        QVERIFY(QDir().mkpath(spool));
        setLogPath(root.filePath(QStringLiteral("data/app.log")));
        // The converter's process inherits these. 64 is the PDF size checked at the end; 300 ms is
        // three times the polling interval, so scans come round while a conversion still runs.
        qputenv("FAKECONVERTER_PDF_BYTES", "64");
        qputenv("FAKECONVERTER_DELAY_MS", "300");

        // The hand-over and the queue keep a plain pointer to this object, so it has to be
        // declared before them and outlive them.
        FakeBrowser browser;
        const QUrl sent = SendingPage().resolved(QUrl(QStringLiteral("sent")));
        // The page sends nothing by itself until a later job waits for it (below), so that the
        // hand-overs overlap however the conversions are timed.
        // What the page went through: the program's loads and the page's own sending.
        QStringList navigations;
        connect(&browser, &Browser::navigationFinished, this, [&](const NavigationResult &result) {
            navigations.append(result.requestedByProgram ? QStringLiteral("load") : QStringLiteral("send"));
        });
        // Both arguments name the same program, so the fake runs whichever of the two is used for
        // a job.
        const auto converter = std::make_shared<PdfConverter>(qEnvironmentVariable("FAKECONVERTER"),
                                                              qEnvironmentVariable("FAKECONVERTER"));
        const auto handover = std::make_shared<Handover>(&browser, SendingPage(), DashboardHost(), 2s);
        const auto queue = std::make_shared<HandoverQueue>(
            &browser, [handover](const QString &pdf) { return handover->handOver(pdf); });
        int windowShown = 0;
        // The lambdas hold the converter and the queue by shared pointer, which keeps them alive
        // as long as the watcher can call them. The third step is left empty.
        SpoolWatcher watcher(
            spool, {[converter](const QString &path) { return converter->_convertToPdf(path); },
                    [queue](const QString &pdf, qint64 printedAt, std::function<void(bool)> waitingForTurn) {
                        return queue->handOver(pdf, printedAt, std::move(waitingForTurn));
                    },
                    {}});
        QObject::connect(&watcher, &SpoolWatcher::windowWanted, [&windowShown] { ++windowShown; });

        QStringList jobs;
        // QVERIFY leaves with a bare return, so this lambda can return nothing and stores the path
        // in the list instead. The file is flushed and closed when the lambda ends.
        const auto drop = [&](const QString &name) {
            QFile job(spool + QLatin1Char('/') + name);
            QVERIFY(job.open(QIODevice::WriteOnly));
            job.write("%!PS\nshowpage\n");
            jobs.append(job.fileName());
        };
        for (int i = 0; i < 4; ++i)
            drop(QStringLiteral("first %1.ps").arg(i));
        watcher._startPolling(100ms);
        // Lets about three polling intervals pass, so the next six files arrive after scanning has
        // begun. Together with the first four they make the 10 jobs counted below.
        QTest::qWait(350);
        for (int i = 0; i < 6; ++i)
            drop(QStringLiteral("later %1.xps").arg(i));

        QTRY_VERIFY_WITH_TIMEOUT(
            !loggedMessages().filter(QStringLiteral("Waiting for the sending page to be sent")).isEmpty(),
            30000);
        // From now on the page sends each PDF soon after it came, the first one at once.
        browser.sendsTo = sent;
        browser.sendsAfterMs = 50;
        // The PDF already in the page was placed while no sending was set, so this navigation has
        // to end its hand-over. Both settings come first because the next PDF may be placed as
        // soon as that happens.
        browser.userNavigates(sent);

        QTRY_COMPARE_WITH_TIMEOUT(windowShown, 10, 30000);
        // A job ends once the page has sent its PDF.
        QTRY_COMPARE(navigations.size(), 20);
        // The last send can be seen before the watcher has finished that job, so wait for the
        // watcher too before reading the log and the files.
        QTRY_VERIFY(watcher.processing().isEmpty());
        watcher.stop();

        const QStringList messages = loggedMessages();
        for (const QString &job : jobs) {
            // The count matches whole messages, so a file picked up by two scans would give 2
            // here.
            QCOMPARE(messages.count(QStringLiteral("Found spool file: ") + job), 1);
            QCOMPARE(messages.count(QStringLiteral("Deleted source: ") + job), 1);
            QVERIFY(!QFileInfo::exists(job));
            // The PDF stays beside the deleted source under the full job name, such as "first
            // 0.ps.pdf".
            QCOMPARE(QFileInfo(job + QStringLiteral(".pdf")).size(), 64);
        }
        QCOMPARE(browser.loads.count(SendingPage()), 10);
        QCOMPARE(browser.scripts.size(), 10);
        QStringList loadThenSend;
        for (int i = 0; i < 10; ++i)
            loadThenSend << QStringLiteral("load") << QStringLiteral("send");
        // Totals alone would also fit load, load, send, send. Comparing with a strictly
        // alternating list proves that no PDF was loaded before the previous one was sent.
        QCOMPARE(navigations, loadThenSend);
        qunsetenv("FAKECONVERTER_PDF_BYTES");
        qunsetenv("FAKECONVERTER_DELAY_MS");
    }

    // A PDF job goes to the page as it is, with no converter, and is kept under its PDF's name
    // once sent, out of later scans; a PDF job that is not whole stays where it is.
    void pdfJobGoesAsItIsAndIsKeptOnceSent()
    {
        if (!platform::takesPdfJobs())
            QSKIP("The spool folder holds no PDF jobs here");
        QTemporaryDir root;
        const QString spool = root.filePath(QStringLiteral("spool"));
        QVERIFY(QDir().mkpath(spool));
        setLogPath(root.filePath(QStringLiteral("data/app.log")));
        FakeBrowser browser;
        browser.sendsTo = SendingPage().resolved(QUrl(QStringLiteral("sent")));
        // No converter at all: a PDF job needs none.
        const auto converter = std::make_shared<PdfConverter>(std::nullopt, std::nullopt);
        const auto handover = std::make_shared<Handover>(&browser, SendingPage(), DashboardHost(), 2s);
        const auto queue = std::make_shared<HandoverQueue>(
            &browser, [handover](const QString &pdf) { return handover->handOver(pdf); });
        SpoolWatcher watcher(
            spool, {[converter](const QString &path) { return converter->_convertToPdf(path); },
                    [queue](const QString &pdf, qint64 printedAt, std::function<void(bool)> waitingForTurn) {
                        return queue->handOver(pdf, printedAt, std::move(waitingForTurn));
                    },
                    {}});
        // Returns the path, so it cannot use QVERIFY. The modification time is set ten seconds
        // back so that the files do not look freshly written when scanned.
        const auto drop = [&](const QString &name, const QByteArray &content) {
            QFile job(spool + QLatin1Char('/') + name);
            job.open(QIODevice::WriteOnly);
            job.write(content);
            job.setFileTime(QDateTime::currentDateTime().addSecs(-10), QFileDevice::FileModificationTime);
            return job.fileName();
        };
        const QByteArray pdfBytes = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
        const QString job = drop(QStringLiteral("7-Invoice 117.pdf"), pdfBytes);
        // The first 20 bytes end after "1 0 obj<<>>": the "%PDF-" header is there, the "%%EOF"
        // marker is not.
        const QString broken = drop(QStringLiteral("8-cut short.pdf"), pdfBytes.first(20));

        // Scans are run by hand here instead of by polling. The first reports work; the second,
        // once nothing is in hand, reports none, although the kept PDF and the broken job still
        // lie in the folder.
        QVERIFY(QCoro::waitFor(watcher._processSpoolFiles()));
        QTRY_VERIFY(watcher.processing().isEmpty());
        QVERIFY(!QCoro::waitFor(watcher._processSpoolFiles()));

        const QString kept = job + QStringLiteral(".pdf");
        const QStringList messages = loggedMessages();
        const qsizetype found = messages.indexOf(QStringLiteral("Found spool file: ") + job);
        QVERIFY(found >= 0);
        // The two messages straight after the find must be the size and "PDF ready" with the job's
        // own path, which leaves no room for a conversion between them.
        QCOMPARE(messages.mid(found + 1, 2),
                 (QStringList{QStringLiteral("Input file size: %1 bytes").arg(pdfBytes.size()),
                              QStringLiteral("PDF ready: ") + job}));
        QCOMPARE(messages.filter(QStringLiteral("Injecting PDF (%1 bytes").arg(pdfBytes.size())).size(), 1);
        const qsizetype keptAt = messages.indexOf(QStringLiteral("Kept PDF job as: ") + kept);
        // indexOf gives -1 for a missing message, and found is at least 0, so this also proves
        // that the message exists.
        QVERIFY(keptAt > found);
        QCOMPARE(messages.value(keptAt + 1), QStringLiteral("Deleted source: ") + job);
        QCOMPARE(browser.scripts.size(), 1);
        // The script carries the PDF as base64, so this shows that the page got the job's bytes
        // unchanged.
        QVERIFY(browser.scripts.constFirst().contains(QString::fromLatin1(pdfBytes.toBase64())));
        QVERIFY(!QFileInfo::exists(job));
        QFile keptFile(kept);
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        QCOMPARE(keptFile.readAll(), pdfBytes);
        QCOMPARE(messages.count(QStringLiteral("Found spool file: ") + job), 1);
        // The kept name is the job's path plus ".pdf", which the whole-message count above would
        // not match, so it needs its own check.
        QVERIFY(messages.filter(QStringLiteral("Found spool file: ") + kept).isEmpty());

        QVERIFY(messages.contains(QStringLiteral("PDF job is not a whole PDF (no \"%PDF-\" header or no "
                                                 "\"%%EOF\" end marker): ") +
                                  broken));
        QVERIFY(messages.contains(QStringLiteral("Conversion failed for: ") + broken));
        QVERIFY(QFileInfo::exists(broken));
        watcher.stop();
    }
};

// A main without a GUI is enough, as the browser here is a plain object. The moc include below is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestJobRoad)
#include "test_jobroad.moc"
