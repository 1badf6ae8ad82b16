/*
 * Runs the real browser against a local demo dashboard and checks what it reports about a sending
 * page that holds a PDF. Most tests start from a page into which the hand-over script has just
 * placed the PDF, then let page scripts change it. Two ways of noticing are compared: the watch,
 * which signals by itself, and a look, which answers when asked. Signal spies are set up before
 * the step they observe, and silence is checked by waiting a fixed time.
 */
#include "dashboard/browserenvironment.h"
#include "dashboard/sendingpage.h"
#include "dashboard/webenginebrowser.h"
#include "support/demodashboard.h"
#include "support/waitfor.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

#include <signal.h>

using namespace zentrova;
using zentrova::testing::DemoDashboard;

namespace {

const QString SendingPath = QStringLiteral("/sending/app.php");
const QByteArray Pdf = QByteArrayLiteral("%PDF-1.4 held by the page");

} // namespace

// What the real browser tells of a sending page that holds a PDF: the watch of its file field,
// badge and chooser, a look at them, and the page's changes of address within its document.
class TestHeldPdfWebEngine : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<DemoDashboard> m_dashboard;
    // Lives as long as the test object, so the profile directory outlasts the browsers that the
    // tests create.
    QTemporaryDir m_profile;

    // A browser showing the sending page with the PDF placed into it, as a hand-over leaves it.
    std::unique_ptr<WebEngineBrowser> pageHoldingThePdf()
    {
        // Gives null when the page does not finish loading within 15 seconds or the script answers
        // anything but "OK", such as "ERR:" and a message. Callers must check for null before they
        // use the browser.
        auto browser = std::make_unique<WebEngineBrowser>();
        testing::waitFor(browser->initialize());
        // Listens before the load starts, so that an early finish is not missed.
        QSignalSpy finished(browser.get(), &Browser::navigationFinished);
        testing::waitFor(browser->load(m_dashboard->url(SendingPath)));
        if (!finished.wait(15000))
            return nullptr;
        if (testing::waitFor(browser->executeScript(handoverScript(Pdf.toBase64()))) !=
            QVariant(QStringLiteral("OK")))
            return nullptr;
        return browser;
    }

    // Asks once and needs no watch, so it also works after the watch has ended. The condition is
    // built for the size of the PDF placed by the hand-over.
    bool looksHeld(WebEngineBrowser &browser)
    {
        return testing::waitFor(browser.inspect(heldPdfCondition(Pdf.size()))).toBool();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // If this fails, Qt Test runs none of the test functions, so they can rely on the
        // dashboard being there.
        m_dashboard = DemoDashboard::startForBrowsers();
        QVERIFY(m_dashboard);
        setUpBrowserEnvironment(m_profile.filePath(QStringLiteral("Zentrova2")));
    }

    void pageChangesEndTheWatch_data()
    {
        // Run by the page's own script. "noticed": the watch reports it by itself. A change that
        // neither touches the document's content nor follows an event or a request of the page
        // may pass unnoticed: a look finds it.
        QTest::addColumn<QString>("change");
        // False means only that the test does not wait for a report; one that comes all the same
        // is accepted.
        QTest::addColumn<bool>("noticed");

        QTest::addRow("badge hidden")
            << QStringLiteral("document.getElementById('druckauftrag-badge').style.display='none'") << true;
        // The hand-over script set display to "block" on the badge itself, which an ordinary class
        // rule could not override; hence "!important".
        QTest::addRow("badge hidden by a class")
            << QStringLiteral(
                   "var s=document.createElement('style');s.textContent='.gone{display:none !important}';"
                   "document.head.appendChild(s);"
                   "document.getElementById('druckauftrag-badge').className='gone'")
            << true;
        // The badge's own style stays "block" here; what changes is an element with another id.
        QTest::addRow("view hidden around it")
            << QStringLiteral("document.getElementById('sending').hidden=true") << true;
        // Clears the "none" that the hand-over script had set on the chooser.
        QTest::addRow("chooser shown again")
            << QStringLiteral("document.getElementById('pdfchooser').style.display=''") << true;
        QTest::addRow("form replaced")
            << QStringLiteral("document.getElementById('sending-form').outerHTML='<form></form>'") << true;
        // Emptying the field changes no element or attribute of the document. The finished request
        // just before it is what gives the watch its occasion; the next row does the same without
        // one.
        QTest::addRow("field emptied once an upload ended")
            << QStringLiteral("fetch('/login/app.php').then(function(r){return r.text();})"
                              ".then(function(){document.getElementById('customFile').value='';})")
            << true;
        QTest::addRow("field emptied out of the blue")
            << QStringLiteral("document.getElementById('customFile').value=''") << false;
    }

    void pageChangesEndTheWatch()
    {
        QFETCH(QString, change);
        QFETCH(bool, noticed);

        const std::unique_ptr<WebEngineBrowser> browser = pageHoldingThePdf();
        QVERIFY(browser);
        QSignalSpy ended(browser.get(), &Browser::watchedConditionEnded);
        browser->watch(heldPdfCondition(Pdf.size()));
        QVERIFY(looksHeld(*browser));

        // The page changes what does not matter: the watch goes on.
        testing::waitFor(browser->executeScript(
            QStringLiteral("document.getElementById('result').textContent='Checking';"
                           "fetch('/login/app.php').then(function(r){return r.text();})")));
        // Gives the request time to end and a wrong report time to arrive, since a count of 0 read
        // at once would prove little.
        QTest::qWait(800);
        QCOMPARE(ended.count(), 0);
        QVERIFY(looksHeld(*browser));

        testing::waitFor(browser->executeScript(change));
        // The wait comes before the look because the upload row empties the field in a callback,
        // after the script itself has returned.
        if (noticed)
            QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
        // For the row that may go unnoticed, this look is the actual check.
        QVERIFY(!looksHeld(*browser));
        // Once ended, the watch is over: nothing more is reported.
        testing::waitFor(browser->executeScript(
            QStringLiteral("document.getElementById('druckauftrag-badge').style.display='none';"
                           "document.getElementById('pdfchooser').style.display=''")));
        QTest::qWait(300);
        // Rows with a noticed change already stand at 1, so a second report would make 2. In the
        // other row the badge change just made may bring the first report, so both 0 and 1 are
        // right.
        QVERIFY(ended.count() <= 1);
    }

    void watchAndLookLeaveNoTraceForThePage()
    {
        const std::unique_ptr<WebEngineBrowser> browser = pageHoldingThePdf();
        QVERIFY(browser);
        browser->watch(heldPdfCondition(Pdf.size()));
        QVERIFY(looksHeld(*browser));
        // getOwnPropertyNames also lists properties that are not enumerable, which a plain loop
        // over the window would miss.
        const QVariant seen = testing::waitFor(
            browser->executeScript(QStringLiteral("Object.getOwnPropertyNames(window).filter(function(n){"
                                                  "return /zentrova/i.test(n);}).join(',')")));
        QCOMPARE(seen, QVariant(QString()));

        // Unwatched, a change is no longer reported.
        QSignalSpy ended(browser.get(), &Browser::watchedConditionEnded);
        // The badge change that follows is the one the "badge hidden" row expects to be noticed,
        // so silence here comes from the unwatching.
        browser->unwatch();
        testing::waitFor(browser->executeScript(
            QStringLiteral("document.getElementById('druckauftrag-badge').style.display='none'")));
        QTest::qWait(500);
        QCOMPARE(ended.count(), 0);
    }

    void addressChangesWithinTheDocumentAreReported_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("path");

        QTest::addRow("pushState") << QStringLiteral("history.pushState({}, '', '/sending/sent')")
                                   << QStringLiteral("/sending/sent");
        QTest::addRow("replaceState") << QStringLiteral("history.replaceState({}, '', '/sending/other')")
                                      << QStringLiteral("/sending/other");
        // Only the fragment is added; the path stays that of the sending page.
        QTest::addRow("fragment") << QStringLiteral("location.hash='sent'")
                                  << QStringLiteral("/sending/app.php#sent");
    }

    void addressChangesWithinTheDocumentAreReported()
    {
        QFETCH(QString, change);
        QFETCH(QString, path);

        // No PDF is needed here, and both spies must be in place before the load, so the browser
        // is set up by hand.
        auto browser = std::make_unique<WebEngineBrowser>();
        testing::waitFor(browser->initialize());
        QSignalSpy changed(browser.get(), &Browser::addressChangedInDocument);
        QSignalSpy finished(browser.get(), &Browser::navigationFinished);
        testing::waitFor(browser->load(m_dashboard->url(SendingPath)));
        QVERIFY(finished.wait(15000));
        // A load of a new document is no change within one.
        QCOMPARE(changed.count(), 0);

        testing::waitFor(browser->executeScript(change));
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
        QCOMPARE(changed.at(0).at(0).toUrl(), m_dashboard->url(path));
        // Still the one from the first load: a change within the document does not count as a
        // finished navigation.
        QCOMPARE(finished.count(), 1);
    }

    void rendererEndIsReported()
    {
        const std::unique_ptr<WebEngineBrowser> browser = pageHoldingThePdf();
        QVERIFY(browser);
        QSignalSpy ended(browser.get(), &Browser::rendererEnded);
        // The page has to be loaded by now: without a renderer the process id is 0, and kill()
        // with 0 signals the test's own process group.
        QWebEnginePage *page = browser->view()->findChild<QWebEngineView *>()->page();
        // SIGKILL cannot be caught, so the renderer ends without any chance to say goodbye, as in
        // a crash.
        QCOMPARE(::kill(static_cast<pid_t>(page->renderProcessPid()), SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
    }
};

// The browser's view is a widget and needs a full application object, unlike the tests that run
// without a GUI.
QTEST_MAIN(TestHeldPdfWebEngine)
#include "test_heldpdf_webengine.moc"
