#include "core/diagnosticlog.h"
#include "dashboard/handover.h"
#include "dashboard/handoverqueue.h"
#include "pipeline/converter.h"
#include "pipeline/spoolwatcher.h"
#include "support/fakebrowser.h"
#include "support/loggedmessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace zentrova;
using namespace std::chrono_literals;
using zentrova::testing::FakeBrowser;
using zentrova::testing::loggedMessages;

// The spool watcher with the program's own conversion (run on the fake converter) and hand-over
// (on the fake browser, whose page sends itself): overlapping scans with slow conversions still
// give every file one job, and each PDF is sent before the next is placed into the page.
class TestJobRoad : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void overlappingScansGiveEachFileOneJob()
    {
        QTemporaryDir root;
        const QString spool = root.filePath(QStringLiteral("spool"));
        QVERIFY(QDir().mkpath(spool));
        setLogPath(root.filePath(QStringLiteral("data/app.log")));
        qputenv("FAKECONVERTER_PDF_BYTES", "64");
        qputenv("FAKECONVERTER_DELAY_MS", "300");

        FakeBrowser browser;
        const QUrl sent = SendingPage().resolved(QUrl(QStringLiteral("sent")));
        browser.sendsTo = sent;
        // Longer than the conversions lie apart, so later jobs find the page holding a PDF.
        browser.sendsAfterMs = 200;
        // What the page went through: the program's loads and the page's own sending.
        QStringList navigations;
        connect(&browser, &Browser::navigationFinished, this, [&](const NavigationResult &result) {
            navigations.append(result.requestedByProgram ? QStringLiteral("load") : QStringLiteral("send"));
        });
        const auto converter = std::make_shared<PdfConverter>(qEnvironmentVariable("FAKECONVERTER"),
                                                              qEnvironmentVariable("FAKECONVERTER"));
        const auto handover = std::make_shared<Handover>(&browser, SendingPage(), DashboardHost(), 2s);
        const auto queue = std::make_shared<HandoverQueue>(
            &browser, [handover](const QString &pdf) { return handover->handOver(pdf); });
        int windowShown = 0;
        SpoolWatcher watcher(
            spool, root.filePath(QStringLiteral("data/.wake")),
            {[converter](const QString &path) { return converter->_convertToPdf(path); },
             [queue](const QString &pdf, qint64 printedAt) { return queue->handOver(pdf, printedAt); },
             [&windowShown] { ++windowShown; },
             {}});

        QStringList jobs;
        const auto drop = [&](const QString &name) {
            QFile job(spool + QLatin1Char('/') + name);
            QVERIFY(job.open(QIODevice::WriteOnly));
            job.write("%!PS\nshowpage\n");
            jobs.append(job.fileName());
        };
        for (int i = 0; i < 4; ++i)
            drop(QStringLiteral("first %1.ps").arg(i));
        watcher._startPolling(100ms);
        QTest::qWait(350);
        for (int i = 0; i < 6; ++i)
            drop(QStringLiteral("later %1.xps").arg(i));

        QTRY_COMPARE_WITH_TIMEOUT(windowShown, 10, 30000);
        // A job ends once the page has sent its PDF.
        QTRY_COMPARE(navigations.size(), 20);
        QTRY_VERIFY(watcher.processing().isEmpty());
        watcher.stop();

        const QStringList messages = loggedMessages();
        for (const QString &job : jobs) {
            QCOMPARE(messages.count(QStringLiteral("Found spool file: ") + job), 1);
            QCOMPARE(messages.count(QStringLiteral("Deleted source: ") + job), 1);
            QVERIFY(!QFileInfo::exists(job));
            QCOMPARE(QFileInfo(job + QStringLiteral(".pdf")).size(), 64);
        }
        QCOMPARE(browser.loads.count(SendingPage()), 10);
        QCOMPARE(browser.scripts.size(), 10);
        QStringList loadThenSend;
        for (int i = 0; i < 10; ++i)
            loadThenSend << QStringLiteral("load") << QStringLiteral("send");
        QCOMPARE(navigations, loadThenSend);
        QVERIFY2(
            !loggedMessages().filter(QStringLiteral("Waiting for the sending page to be sent")).isEmpty(),
            "the hand-overs were expected to overlap");
        qunsetenv("FAKECONVERTER_PDF_BYTES");
        qunsetenv("FAKECONVERTER_DELAY_MS");
    }
};

QTEST_GUILESS_MAIN(TestJobRoad)
#include "test_jobroad.moc"
