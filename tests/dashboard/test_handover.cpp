/*
 * Runs Handover against a FakeBrowser that plays the page: the sending page is loaded, its
 * navigation awaited, and a script then puts the PDF into the page. Each test sets what the
 * browser reports or answers, then compares the outcome, the scripts it was given and the logged
 * messages. init() gives each test its own folder, log and small PDF, so neither files nor log
 * lines carry over.
 */
#include "core/diagnosticlog.h"
#include "core/failure.h"
#include "dashboard/handover.h"
#include "dashboard/sendingpage.h"
#include "support/fakebrowser.h"
#include "support/loggedmessages.h"

#include <QFile>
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

// The script for the 3-byte PDF "%PD", written out in full.
const QString ScriptForPercentPD = QStringLiteral(
    R"js((function(){try{var b="JVBE";var c=atob(b);var n=new Array(c.length);for(var i=0;i<c.length;i++)n[i]=c.charCodeAt(i);var arr=new Uint8Array(n);var blob=new Blob([arr],{type:"application/pdf"});var file=new File([blob],"document.pdf",{type:"application/pdf"});var dt=new DataTransfer();dt.items.add(file);document.getElementById("customFile").files=dt.files;document.getElementById("pdfchooser").style.display="none";document.getElementById("druckauftrag-badge").style.display="block";return"OK";}catch(e){return"ERR:"+e.message;}})())js");

// Reports its navigation as completed before the load request is accepted, as a page served
// from cache can.
class EarlyCompletingBrowser : public FakeBrowser {
public:
    // With this off, the completion reported in load() below is the one the test is about.
    EarlyCompletingBrowser() { completeNavigations = false; }

    QCoro::Task<> load(const QUrl &address) override
    {
        // Both states are reported before the load is awaited. A wait that starts listening only
        // after the load was accepted misses them and runs into its limit.
        reportState(LoadState::Loading);
        reportState(LoadState::NavigationCompleted);
        co_await FakeBrowser::load(address);
    }
};

// How a hand-over ended: "reached", "failed: " and the reason, or "thrown: " and the failure.
QCoro::Task<QString> outcomeOf(QCoro::Task<HandoverOutcome> handOver)
{
    // A returned failure and a thrown one get different prefixes, so a single string comparison
    // also tells which way the failure took. The failure text is read only where the page was not
    // reached.
    try {
        const HandoverOutcome outcome = co_await handOver;
        co_return outcome.reachedPage() ? QStringLiteral("reached")
                                        : QStringLiteral("failed: ") + *outcome.failure;
    } catch (const Failure &failure) {
        co_return QStringLiteral("thrown: ") + failure.text();
    }
}

const QString Reached = QStringLiteral("reached");

} // namespace

class TestHandover : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_pdfPath;

    // A failed QVERIFY leaves only this helper, not its caller. It is called from init(), and Qt
    // Test does not run a test function whose init() has recorded a failure.
    void writePdf(const QByteArray &content)
    {
        QFile file(m_pdfPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    QString handOver(Browser *browser, std::chrono::milliseconds wait = 10s)
    {
        Handover handover(browser, Sending, Dashboard, wait);
        // waitFor runs the event loop until the hand-over has ended, so the local Handover and the
        // caller's browser outlive the run.
        return QCoro::waitFor(outcomeOf(handover.handOver(m_pdfPath)));
    }

private Q_SLOTS:
    void init()
    {
        // Replacing the pointer removes the previous test's folder with its log and PDF.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        setLogPath(m_dir->filePath(QStringLiteral("app.log")));
        m_pdfPath = m_dir->filePath(QStringLiteral("job.ps.pdf"));
        // Three bytes fill one base64 group without padding: "%PD" becomes "JVBE", which is the "3
        // bytes, base64 4 chars" of the expected log lines.
        writePdf("%PD");
    }

    // A PDF that misses the page comes with what kept it out, as the user is told of it.
    void missTellsWhatKeptThePdfOut_data()
    {
        QTest::addColumn<QString>("navigationFailure");
        QTest::addColumn<QUrl>("document");
        QTest::addColumn<bool>("navigationEnds");
        QTest::addColumn<HoldReason>("reason");

        const QUrl login(QStringLiteral("https://dashboard.test/login/app.php"));
        QTest::addRow("error status")
            << QStringLiteral("HTTP status 503") << Sending << true << HoldReason::Refused;
        QTest::addRow("connection refused") << QStringLiteral("net::ERR_CONNECTION_REFUSED (error -102)")
                                            << Sending << true << HoldReason::Unreachable;
        QTest::addRow("certificate refused") << QStringLiteral("net::ERR_CERT_AUTHORITY_INVALID (error -202)")
                                             << Sending << true << HoldReason::Unreachable;
        // The document and the script's answer are the same as in the last row. Only the missing
        // end of the navigation turns Refused into Unreachable.
        QTest::addRow("no end to the load") << QString() << Sending << false << HoldReason::Unreachable;
        // The login page has the dashboard's own origin, so the origin check lets the script run
        // there. The miss comes from the script's error, and the page's address makes it
        // SignedOut.
        QTest::addRow("sent on to the login page") << QString() << login << true << HoldReason::SignedOut;
        QTest::addRow("sent on to another site")
            << QString() << QUrl(QStringLiteral("https://signin.test/")) << true << HoldReason::SignedOut;
        QTest::addRow("sending page without its field")
            << QString() << Sending << true << HoldReason::Refused;
    }

    void missTellsWhatKeptThePdfOut()
    {
        QFETCH(QString, navigationFailure);
        QFETCH(QUrl, document);
        QFETCH(bool, navigationEnds);
        QFETCH(HoldReason, reason);

        FakeBrowser browser;
        if (!navigationFailure.isEmpty())
            browser.navigationFailure = navigationFailure;
        browser.documentUrl = document;
        browser.completeNavigations = navigationEnds;
        // Set for all rows, so that a hand-over that gets as far as running its script misses as
        // well.
        browser.scriptResult = QStringLiteral("ERR:Cannot set properties of null (setting 'files')");
        Handover handover(&browser, Sending, Dashboard, 200ms);
        const HandoverOutcome outcome = QCoro::waitFor(handover.handOver(m_pdfPath));
        QVERIFY(!outcome.reachedPage());
        QCOMPARE(outcome.missed, reason);
    }

    void placesPdfOnceNavigationCompletes()
    {
        FakeBrowser browser;
        QCOMPARE(handOver(&browser), Reached);

        QCOMPARE(browser.loads, QList<QUrl>{Sending});
        QCOMPARE(browser.scripts, QStringList{ScriptForPercentPD});
        QCOMPARE(loggedMessages(), QStringList{QStringLiteral("Injecting PDF (3 bytes, base64 4 chars)")});
        // The hand-over leaves the PDF in place, even after it has reached the page.
        QVERIFY(QFile::exists(m_pdfPath));
    }

    void goesOnWhenNavigationDoesNotComplete_data()
    {
        QTest::addColumn<bool>("reportLoading");
        QTest::addColumn<bool>("completeEarly");

        QTest::addRow("no state at all") << false << false;
        QTest::addRow("stuck loading") << true << false;
        QTest::addRow("completed before the request was accepted") << false << true;
    }

    void goesOnWhenNavigationDoesNotComplete()
    {
        QFETCH(bool, reportLoading);
        QFETCH(bool, completeEarly);

        std::unique_ptr<FakeBrowser> browser =
            completeEarly ? std::make_unique<EarlyCompletingBrowser>() : std::make_unique<FakeBrowser>();
        // Set on either kind of browser before the hand-over starts, as it decides how the load
        // will be reported.
        browser->completeNavigations = false;
        // The zero timer fires once the event loop runs, which is when the hand-over is already
        // waiting. The state thus arrives during the wait and not before the load.
        if (reportLoading)
            QTimer::singleShot(0, browser.get(), [&] { browser->reportState(LoadState::Loading); });

        // Running out of the 200 ms is logged but is no failure by itself: the script still runs,
        // and its "OK" decides.
        QCOMPARE(handOver(browser.get(), 200ms), Reached);

        QCOMPARE(browser->scripts, QStringList{ScriptForPercentPD});
        QCOMPARE(loggedMessages(), (QStringList{QStringLiteral("Navigation to sending page timed out"),
                                                QStringLiteral("Injecting PDF (3 bytes, base64 4 chars)")}));
    }

    void oneCompletionEndsEveryWaitingHandover()
    {
        FakeBrowser browser;
        browser.completeNavigations = false;
        QTemporaryDir dir;
        const QString secondPdf = dir.filePath(QStringLiteral("second.pdf"));
        {
            // The block closes the file, so its bytes are on disk before the second hand-over
            // reads it.
            QFile file(secondPdf);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("%PDF-");
        }

        // The first hand-over's object is gone before its wait ends: the running hand-over
        // must not depend on it.
        auto first = std::make_unique<Handover>(&browser, Sending, Dashboard, 10s);
        QCoro::Task<QString> firstRun = outcomeOf(first->handOver(m_pdfPath));
        first.reset();
        Handover second(&browser, Sending, Dashboard, 10s);
        QCoro::Task<QString> secondRun = outcomeOf(second.handOver(secondPdf));
        // Both tasks have run up to their wait without the event loop: two loads are requested and
        // no script has been given yet.
        QCOMPARE(browser.loads.size(), 2);
        QVERIFY(browser.scripts.isEmpty());

        // One pair of states has to end both waits. A completion used up by the first hand-over
        // would leave the second waiting for its 10 seconds and log a timeout.
        browser.reportState(LoadState::Loading);
        browser.reportState(LoadState::NavigationCompleted);
        QCOMPARE(QCoro::waitFor(firstRun), Reached);
        QCOMPARE(QCoro::waitFor(secondRun), Reached);

        QCOMPARE(browser.scripts.size(), 2);
        QCOMPARE(browser.scripts[0], ScriptForPercentPD);
        // The five bytes "%PDF-" need two base64 groups, the second one padded: "JVBERi0=", 8
        // characters.
        QVERIFY(browser.scripts[1].contains(QStringLiteral("var b=\"JVBERi0=\";")));
        QCOMPARE(loggedMessages(), (QStringList{QStringLiteral("Injecting PDF (3 bytes, base64 4 chars)"),
                                                QStringLiteral("Injecting PDF (5 bytes, base64 8 chars)")}));
    }

    void failedLoadReachesTheCaller()
    {
        FakeBrowser browser;
        browser.loadFailure = QStringLiteral("net::ERR_ACCESS_DENIED");

        // A load that is refused outright is thrown to the caller. It is not turned into a failed
        // outcome, and the hand-over logs nothing about it.
        QCOMPARE(handOver(&browser), QStringLiteral("thrown: net::ERR_ACCESS_DENIED"));

        QVERIFY(browser.scripts.isEmpty());
        QCOMPARE(loggedMessages(), QStringList());
    }

    // Only an "OK" from the script on a page that loaded means the PDF is in the page.
    void failuresAreLoggedAndReported_data()
    {
        QTest::addColumn<QString>("navigationFailure");
        QTest::addColumn<QVariant>("scriptResult");
        QTest::addColumn<QString>("scriptFailure");
        QTest::addColumn<QString>("reason");

        QTest::addRow("script reports an error")
            << QString() << QVariant(QStringLiteral("ERR:Cannot set properties of null (setting 'files')"))
            << QString() << QStringLiteral("ERR:Cannot set properties of null (setting 'files')");
        QTest::addRow("script returns nothing")
            << QString() << QVariant() << QString() << QStringLiteral("the script gave no answer");
        // An answer that is not text is quoted in the reason, so the log shows what came back.
        QTest::addRow("script returns something else")
            << QString() << QVariant(42) << QString() << QStringLiteral("the script answered 42");
        QTest::addRow("script refused") << QString() << QVariant() << QStringLiteral("Uncaught SyntaxError")
                                        << QStringLiteral("Uncaught SyntaxError");
        QTest::addRow("renderer ended")
            << QString() << QVariant() << QStringLiteral("the page's renderer crashed (code 11)")
            << QStringLiteral("the page's renderer crashed (code 11)");
        // The script would answer "OK" here, so the failure can only come from the navigation.
        QTest::addRow("sending page failed to load")
            << QStringLiteral("net::ERR_CONNECTION_REFUSED (error -102)") << QVariant(QStringLiteral("OK"))
            << QString()
            << QStringLiteral("the sending page did not load: net::ERR_CONNECTION_REFUSED (error -102)");
    }

    void failuresAreLoggedAndReported()
    {
        QFETCH(QString, navigationFailure);
        QFETCH(QVariant, scriptResult);
        QFETCH(QString, scriptFailure);
        QFETCH(QString, reason);

        FakeBrowser browser;
        if (!navigationFailure.isEmpty())
            browser.navigationFailure = navigationFailure;
        browser.scriptResult = scriptResult;
        if (!scriptFailure.isEmpty())
            browser.scriptFailure = scriptFailure;

        QCOMPARE(handOver(&browser), QStringLiteral("failed: ") + reason);

        QStringList expectedLog;
        // A page that did not load gets no script: it is an error page.
        if (navigationFailure.isEmpty())
            expectedLog.append(QStringLiteral("Injecting PDF (3 bytes, base64 4 chars)"));
        else
            QVERIFY(browser.scripts.isEmpty());
        // The log line and the outcome carry the same reason, apart from their prefixes.
        expectedLog.append(QStringLiteral("JS injection failed: ") + reason);
        QCOMPARE(loggedMessages(), expectedLog);
    }

    void unreadablePdfIsLoggedAndAbsorbed()
    {
        QVERIFY(QFile::remove(m_pdfPath));
        FakeBrowser browser;

        // The prefix is "failed" and not "thrown": an unreadable file ends in an outcome. The text
        // after the path is left open.
        QVERIFY(handOver(&browser).startsWith(QStringLiteral("failed: cannot read ") + m_pdfPath));

        QVERIFY(browser.scripts.isEmpty());
        const QStringList log = loggedMessages();
        QCOMPARE(log.size(), 1);
        QVERIFY2(log[0].startsWith(QStringLiteral("JS injection failed: cannot read ") + m_pdfPath),
                 qPrintable(log[0]));
    }

    // Above the script route's limit the page fetches the PDF from an address offered to the
    // dashboard's origin alone, and withdrawn when the hand-over ends, however it ends.
    void largePdfIsFetchedByThePage_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QUrl>("documentUrl");
        QTest::addColumn<QString>("scriptFailure");
        QTest::addColumn<bool>("fetched");
        QTest::addColumn<QString>("failureLogged");

        // The limit itself still takes the script route; one byte more makes the page fetch the
        // file.
        QTest::addRow("at the limit") << ScriptRouteLimit << Sending << QString() << false << QString();
        QTest::addRow("a byte above") << ScriptRouteLimit + 1 << Sending << QString() << true << QString();
        // The origin is checked before anything is offered: this row expects no offered file at
        // all, although the size calls for the fetch.
        QTest::addRow("above, on another site")
            << ScriptRouteLimit + 1 << QUrl(QStringLiteral("https://signin.example/authorize")) << QString()
            << false
            << QStringLiteral("JS injection failed: the page's origin https://signin.example is not the "
                              "dashboard's origin https://dashboard.test");
        QTest::addRow("above, renderer ended")
            << ScriptRouteLimit + 1 << Sending << QStringLiteral("the page's renderer was killed (code 9)")
            << true << QStringLiteral("JS injection failed: the page's renderer was killed (code 9)");
    }

    void largePdfIsFetchedByThePage()
    {
        QFETCH(qint64, size);
        QFETCH(QUrl, documentUrl);
        QFETCH(QString, scriptFailure);
        QFETCH(bool, fetched);
        QFETCH(QString, failureLogged);
        {
            QFile file(m_pdfPath);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Only the size matters to these rows, so the file is stretched to it without writing
            // any content.
            QVERIFY(file.resize(size));
        }
        FakeBrowser browser;
        browser.documentUrl = documentUrl;
        if (!scriptFailure.isEmpty())
            browser.scriptFailure = scriptFailure;

        const QString failedPrefix = QStringLiteral("JS injection failed: ");
        // The rows hold the log line. Its prefix is cut off to get the reason that the outcome
        // reports after "failed: ".
        QCOMPARE(handOver(&browser), failureLogged.isEmpty() ? Reached
                                                             : QStringLiteral("failed: ") +
                                                                   failureLogged.mid(failedPrefix.size()));

        // Base64 writes 4 characters for each started group of 3 bytes, and the integer division
        // rounds up: 5 bytes give (5 + 2) / 3 = 2 groups, so 8 characters. The line is the same
        // for both routes, even where the page fetches the file and no base64 is sent.
        QStringList expectedLog{
            QStringLiteral("Injecting PDF (%1 bytes, base64 %2 chars)").arg(size).arg((size + 2) / 3 * 4)};
        if (!failureLogged.isEmpty())
            expectedLog.append(failureLogged);
        QCOMPARE(loggedMessages(), expectedLog);
        if (fetched) {
            QCOMPARE(browser.offeredFiles.size(), 1);
            const FakeBrowser::OfferedFile offer = browser.offeredFiles.first();
            QCOMPARE(offer.path, m_pdfPath);
            QCOMPARE(offer.origin, Dashboard);
            if (scriptFailure.isEmpty())
                QCOMPARE(browser.scripts, QStringList{fetchHandoverScript(offer.address, size)});
            // Exactly one withdrawal, of the address that was offered. It is expected in the row
            // whose renderer ended too, so the withdrawal must not depend on the script's success.
            QCOMPARE(browser.withdrawnFiles, QList<QUrl>{offer.address});
        } else {
            QVERIFY(browser.offeredFiles.isEmpty());
            if (failureLogged.isEmpty()) {
                QCOMPARE(browser.scripts.size(), 1);
                // 529 is the length of the script around the base64 text, so the whole PDF must be
                // in this one script.
                QCOMPARE(browser.scripts.first().size(), 529 + (size + 2) / 3 * 4);
            }
        }
    }

    void scriptRunsOnlyOnTheDashboardOrigin_data()
    {
        QTest::addColumn<QUrl>("documentUrl");
        QTest::addColumn<QString>("refusal");

        QTest::addRow("sending page") << Sending << QString();
        // 443 is the default port of https, so naming it leaves the origin the same. Path and
        // query play no part either.
        QTest::addRow("other dashboard page")
            << QUrl(QStringLiteral("https://dashboard.test:443/login/app.php?next=sending")) << QString();
        QTest::addRow("other site")
            << QUrl(QStringLiteral("https://signin.example/authorize?client=dashboard"))
            << QStringLiteral("JS injection failed: the page's origin https://signin.example is not the "
                              "dashboard's origin https://dashboard.test");
        // The rows from here on differ from the dashboard in port, scheme or host; a difference in
        // one of them is enough to refuse the script.
        QTest::addRow("other port")
            << QUrl(QStringLiteral("https://dashboard.test:8443/sending/app.php"))
            << QStringLiteral("JS injection failed: the page's origin https://dashboard.test:8443 is not the "
                              "dashboard's origin https://dashboard.test");
        QTest::addRow("plain http")
            << QUrl(QStringLiteral("http://dashboard.test/sending/app.php"))
            << QStringLiteral("JS injection failed: the page's origin http://dashboard.test is not the "
                              "dashboard's origin https://dashboard.test");
        QTest::addRow("subdomain")
            << QUrl(QStringLiteral("https://evil.dashboard.test/sending/app.php"))
            << QStringLiteral("JS injection failed: the page's origin https://evil.dashboard.test is not the "
                              "dashboard's origin https://dashboard.test");
        QTest::addRow("error page")
            << QUrl(QStringLiteral("chrome-error://chromewebdata/"))
            << QStringLiteral(
                   "JS injection failed: the page's origin chrome-error://chromewebdata is not the "
                   "dashboard's origin https://dashboard.test");
        // about:blank has no host to build an origin from, so the message says "null" and adds the
        // scheme.
        QTest::addRow("blank page") << QUrl(QStringLiteral("about:blank"))
                                    << QStringLiteral(
                                           "JS injection failed: the page's origin null (about) is "
                                           "not the dashboard's origin https://dashboard.test");
    }

    void scriptRunsOnlyOnTheDashboardOrigin()
    {
        QFETCH(QUrl, documentUrl);
        QFETCH(QString, refusal);

        FakeBrowser browser;
        browser.documentUrl = documentUrl;

        const QString outcome = handOver(&browser);

        // This line is expected in the refused rows as well, because it is logged before the
        // origin is checked.
        QStringList expectedLog{QStringLiteral("Injecting PDF (3 bytes, base64 4 chars)")};
        if (refusal.isEmpty()) {
            QCOMPARE(outcome, Reached);
            QCOMPARE(browser.scripts, QStringList{ScriptForPercentPD});
        } else {
            // The outcome's prefix is exchanged for the log's, so one expected text covers both
            // what is returned and what is logged.
            QCOMPARE(QStringLiteral("JS injection failed: ") + outcome.mid(QStringLiteral("failed: ").size()),
                     refusal);
            QVERIFY(browser.scripts.isEmpty());
            expectedLog.append(refusal);
        }
        QCOMPARE(loggedMessages(), expectedLog);
    }
};

QTEST_GUILESS_MAIN(TestHandover)
#include "test_handover.moc"
