/*
 * Sends dropped jobs through a real WebEngine browser to a demo dashboard, whose behaviour the
 * tests change by control requests while a job is under way. One dashboard and one temporary
 * folder serve the whole run; init and cleanup give each test a new browser and spool folder and
 * put the dashboard back to its ordinary state. The dashboard's records of requests and uploads
 * run on from test to test, so the tests count from marks taken in init. Failed tries are
 * recognised by the reason and try number in the log, success by an upload and the deleted source.
 */
#include "core/diagnosticlog.h"
#include "dashboard/browserenvironment.h"
#include "dashboard/handover.h"
#include "dashboard/usernavigation.h"
#include "dashboard/webenginebrowser.h"
#include "pipeline/converter.h"
#include "pipeline/spoolwatcher.h"
#include "support/demodashboard.h"
#include "support/loggedmessages.h"
#include "support/platformfiles.h"
#include "support/waitfor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zentrova;
using namespace std::chrono_literals;
using zentrova::testing::DemoDashboard;
using zentrova::testing::loggedMessages;
using zentrova::testing::usePrivateTemporaryFolder;

namespace {

// Serves as the page to load, as the key for counting requests and as the key under which the
// dashboard is told to fail.
const QString SendingPath = QStringLiteral("/sending/app.php");

} // namespace

// The job's road through the real browser and the demo dashboard, with the program's own
// hand-over and a spool watcher whose waits the test shortens: a job whose PDF does not reach
// the page stays, and goes once the user signs in or the dashboard is back.
class TestJobRoadWebEngine : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the watcher goes before the browser it hands over
    // to, and the dashboard goes last.
    std::unique_ptr<DemoDashboard> m_dashboard;
    QTemporaryDir m_root;
    std::unique_ptr<WebEngineBrowser> m_browser;
    std::unique_ptr<SpoolWatcher> m_watcher;
    // Lengths of the dashboard's records when the current test began; init sets them.
    qsizetype m_earlierSendingRequests = 0;
    qsizetype m_earlierUploads = 0;

    QString spool() const { return m_root.filePath(QStringLiteral("spool")); }

    // Set the dashboard's behaviour before calling this, since polling starts at the end. The
    // first HoldBack value is the wait between ordinary retries: 500ms appears in the log as "next
    // try in 0.5 s". PDFs go straight to the hand-over with no queue, so the print time and the
    // turn callback are ignored.
    void startWatcher(HoldBack holdBack)
    {
        const auto converter = std::make_shared<PdfConverter>(qEnvironmentVariable("FAKECONVERTER"),
                                                              qEnvironmentVariable("FAKECONVERTER"));
        const auto handover = std::make_shared<Handover>(m_browser.get(), m_dashboard->url(SendingPath),
                                                         m_dashboard->url(QString()));
        m_watcher = std::make_unique<SpoolWatcher>(
            spool(),
            SpoolWatcher::Steps{[converter](const QString &path) { return converter->_convertToPdf(path); },
                                [handover](const QString &pdf, qint64, std::function<void(bool)>) {
                                    return handover->handOver(pdf);
                                },
                                {}},
            holdBack);
        // Needs the watcher to exist already, and has to be done again for each new one. The
        // lambda takes a plain pointer because m_watcher keeps the ownership.
        onUserNavigation(m_browser.get(), m_dashboard->url(QString()), m_watcher.get(),
                         [watcher = m_watcher.get()] { watcher->retryHeldJobs(); });
        m_watcher->_startPolling(300ms);
    }

    // Returns an empty path if the file cannot be created; the caller's wait for that job's
    // messages then fails.
    QString drop(const QString &name)
    {
        QFile job(spool() + QLatin1Char('/') + name);
        if (!job.open(QIODevice::WriteOnly))
            return {};
        job.write("%!PS\nshowpage\n");
        return job.fileName();
    }

    // With 3 requests on record at the start of the test and 5 now, this gives 2.
    qsizetype sendingRequests()
    {
        return m_dashboard->requestsFor(SendingPath).size() - m_earlierSendingRequests;
    }
    QList<QJsonObject> uploads() { return m_dashboard->uploads().mid(m_earlierUploads); }

    // An unreadable file gives an empty string, which cannot equal a real hash, so a missing PDF
    // fails the comparison.
    static QString sha256Of(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(
            QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<LoadState>();
        // Set once for the whole process; each converter run started later inherits it.
        qputenv("FAKECONVERTER_PDF_BYTES", "2000");
        m_dashboard = DemoDashboard::startForBrowsers();
        QVERIFY(m_dashboard);
        QVERIFY(m_root.isValid());
        QVERIFY(usePrivateTemporaryFolder(m_root.filePath(QStringLiteral("runtime"))));
        // Has to come before init creates the first WebEngineBrowser.
        setUpBrowserEnvironment(m_root.filePath(QStringLiteral("profile")));
    }

    void init()
    {
        QVERIFY(QDir().mkpath(spool()));
        // Old messages would mislead the next test: one of them checks that no "Deleted source: "
        // line exists for any job.
        QFile::remove(m_root.filePath(QStringLiteral("app.log")));
        setLogPath(m_root.filePath(QStringLiteral("app.log")));
        m_browser = std::make_unique<WebEngineBrowser>();
        testing::waitFor(m_browser->initialize());
        testing::waitFor(m_browser->setUserAgent(UserAgent));
        // Taken before a watcher exists, so everything the test causes lies after the marks.
        m_earlierSendingRequests = m_dashboard->requestsFor(SendingPath).size();
        m_earlierUploads = m_dashboard->uploads().size();
        QVERIFY(m_dashboard->control(QJsonObject{{QStringLiteral("autosend"), true}}));
    }

    // Qt Test runs this after a failed test too, so the dashboard is put back here and not at the
    // end of each test. The watcher is dropped first because its hand-over holds a plain pointer
    // to the browser. A default QJsonValue is JSON null, which takes a setting back.
    void cleanup()
    {
        m_watcher.reset();
        m_browser.reset();
        QDir(spool()).removeRecursively();
        QVERIFY(m_dashboard->control(
            QJsonObject{{QStringLiteral("require_signin"), false},
                        {QStringLiteral("autosignin"), QJsonValue()},
                        {QStringLiteral("omit"), QJsonArray()},
                        {QStringLiteral("fail"), QJsonObject{{SendingPath, QJsonValue()}}},
                        {QStringLiteral("autosend"), false}}));
    }

    // Signed out, the sending page sends the program to the login page: the job waits there
    // (for an hour, were it not for the user) and goes as soon as the user signs in.
    void signedOutJobGoesOnceTheUserSignsIn()
    {
        QVERIFY(m_dashboard->control(QJsonObject{{QStringLiteral("require_signin"), true}}));
        startWatcher(HoldBack{1s, 1h, 1h});
        const QString job = drop(QStringLiteral("signed out.ps"));

        QTRY_VERIFY_WITH_TIMEOUT(loggedMessages().contains(
                                     QStringLiteral("Hand-over failed, job held back: ") + job +
                                     QStringLiteral(" (signed out; try 1; next try once the user signs in on "
                                                    "the dashboard)")),
                                 30000);
        QCOMPARE(m_browser->currentUrl().path(), QStringLiteral("/login/app.php"));
        QVERIFY(QFileInfo::exists(job));
        // Longer than the 1 s retry wait, yet the count must stay at 1: a signed-out job is not
        // tried again on that timer.
        QTest::qWait(1500);
        QCOMPARE(sendingRequests(), 1);

        // Lets the waiting login page sign in. The navigation that follows reaches retryHeldJobs
        // through onUserNavigation, well before the hour is up.
        QVERIFY(m_dashboard->control(QJsonObject{{QStringLiteral("autosignin"), QStringLiteral("alice")}}));
        QTRY_COMPARE_WITH_TIMEOUT(uploads().size(), 1, 20000);
        // Equal hashes show that the dashboard received exactly the PDF made from this job.
        QCOMPARE(uploads().first().value(QStringLiteral("sha256")).toString(),
                 sha256Of(job + QStringLiteral(".pdf")));
        // The dashboard can record the upload before the watcher has deleted the source, so this
        // waits as well.
        QTRY_VERIFY(loggedMessages().contains(QStringLiteral("Deleted source: ") + job));
        QVERIFY(!QFileInfo::exists(job));
    }

    // The dashboard answers with an error for a while: the sending page is loaded again only as
    // the waits allow, and the job goes once the dashboard is back.
    void unavailableDashboardIsAskedOnlyAsTheWaitsAllow()
    {
        QVERIFY(m_dashboard->control(QJsonObject{{QStringLiteral("fail"), QJsonObject{{SendingPath, 503}}}}));
        startWatcher(HoldBack{4s, 1h, 1h});
        const QString job = drop(QStringLiteral("unavailable.ps"));

        // Tries at about 0 and 4 s fail; the third, 4 s after the second, finds the dashboard back.
        QTRY_COMPARE_WITH_TIMEOUT(sendingRequests(), 2, 20000);
        // The second try came at about 4 s and the next is due at about 8 s. Changing the
        // dashboard at about 6 s keeps the change clear of both.
        QTest::qWait(2000);
        QVERIFY(m_dashboard->control(
            QJsonObject{{QStringLiteral("fail"), QJsonObject{{SendingPath, QJsonValue()}}}}));
        QTRY_COMPARE_WITH_TIMEOUT(uploads().size(), 1, 20000);
        QTRY_VERIFY(loggedMessages().contains(QStringLiteral("Deleted source: ") + job));
        // Covers two more 4 s waits, so a job wrongly tried again after its success would show up
        // in the counts below.
        QTest::qWait(10000);

        QCOMPARE(sendingRequests(), 3);
        QCOMPARE(uploads().size(), 1);
        const QStringList failures = loggedMessages().filter(QStringLiteral("JS injection failed: "));
        // One failure for each of the two tries before the dashboard came back.
        QCOMPARE(failures.size(), 2);
        QCOMPARE(failures.first(),
                 QStringLiteral("JS injection failed: the sending page did not load: HTTP status 503"));
        QCOMPARE(loggedMessages()
                     .filter(QStringLiteral("Hand-over failed, job held back: ") + job +
                             QStringLiteral(" (the dashboard refused it; "))
                     .size(),
                 2);
    }

    // Nothing answers at the dashboard's address: the job waits as long as it takes.
    void unreachableDashboardHoldsTheJobBackUntilItAnswers()
    {
        // Port 1 on the local machine, where a connection is expected to be refused.
        const QUrl closed(QStringLiteral("https://127.0.0.1:1/sending/app.php"));
        const auto converter = std::make_shared<PdfConverter>(qEnvironmentVariable("FAKECONVERTER"),
                                                              qEnvironmentVariable("FAKECONVERTER"));
        // startWatcher is not used because it takes its addresses from the demo dashboard. No user
        // navigation is connected either, so only the timer brings the retries.
        const auto handover = std::make_shared<Handover>(m_browser.get(), closed, closed);
        const QString job = drop(QStringLiteral("unreachable.ps"));
        m_watcher = std::make_unique<SpoolWatcher>(
            spool(),
            SpoolWatcher::Steps{[converter](const QString &path) { return converter->_convertToPdf(path); },
                                [handover](const QString &pdf, qint64, std::function<void(bool)>) {
                                    return handover->handOver(pdf);
                                },
                                {}},
            HoldBack{500ms, 1h, 1h});
        m_watcher->_startPolling(300ms);

        // Reaching try 4 takes three waits of 500 ms. The semicolon after the 4 keeps tries such
        // as 40 from matching, and the line stays in the log, so later tries do not spoil the
        // check.
        QTRY_VERIFY_WITH_TIMEOUT(loggedMessages()
                                         .filter(QStringLiteral("Hand-over failed, job held back: ") + job +
                                                 QStringLiteral(" (the dashboard cannot be reached; try 4;"))
                                         .size() == 1,
                                 30000);
        QVERIFY(QFileInfo::exists(job));
    }

    // A sending page that does not take the PDF: no number of tries ends the job, which goes
    // once the page takes it.
    void pageWithoutFileFieldHoldsTheJobBackUntilItTakesIt()
    {
        // Makes the page leave out its file field before the first job can reach it.
        QVERIFY(m_dashboard->control(
            QJsonObject{{QStringLiteral("omit"), QJsonArray{QStringLiteral("customFile")}}}));
        startWatcher(HoldBack{500ms, 1h, 1h});
        const QString job = drop(QStringLiteral("no field.ps"));

        // At least 5 and not exactly 5, because more tries may happen between two looks at the
        // log.
        QTRY_VERIFY_WITH_TIMEOUT(
            loggedMessages().filter(QStringLiteral("JS injection failed: ERR:")).size() >= 5, 30000);
        QVERIFY(QFileInfo::exists(job));
        QVERIFY(loggedMessages().filter(QStringLiteral("Deleted source: ")).isEmpty());
        // The fifth try still announces 0.5 s, so the wait has not grown with the number of tries.
        QVERIFY(loggedMessages().contains(
            QStringLiteral("Hand-over failed, job held back: ") + job +
            QStringLiteral(" (the dashboard refused it; try 5; next try in 0.5 s or "
                           "once the dashboard is reached)")));

        // An empty list brings the field back; the next retry should then succeed without any
        // action by the user.
        QVERIFY(m_dashboard->control(QJsonObject{{QStringLiteral("omit"), QJsonArray()}}));
        QTRY_VERIFY_WITH_TIMEOUT(loggedMessages().contains(QStringLiteral("Deleted source: ") + job), 30000);
        // Repeated failures must still end in a single upload.
        QTRY_COMPARE_WITH_TIMEOUT(uploads().size(), 1, 20000);
    }
};

// Unlike the guiless main, this one creates a GUI application, which WebEngine needs.
QTEST_MAIN(TestJobRoadWebEngine)
#include "test_jobroad_webengine.moc"
