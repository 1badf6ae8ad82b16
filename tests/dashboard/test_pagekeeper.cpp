#include "core/diagnosticlog.h"
#include "dashboard/pagekeeper.h"
#include "support/fakebrowser.h"
#include "support/loggedmessages.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zentrova;
using namespace std::chrono_literals;
using testing::FakeBrowser;

namespace {

const QUrl Login(QStringLiteral("https://dashboard.test/login/app.php"));
const QUrl Sending(QStringLiteral("https://dashboard.test/sending/app.php"));
const QString Refused = QStringLiteral("net::ERR_CONNECTION_REFUSED (error -102)");

} // namespace

// The browser's error page after a failed load gives way to the sending page on a schedule of
// its own, and the first load that succeeds tells that the dashboard is reached again.
class TestPageKeeper : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_logFolder.isValid());
        setLogPath(m_logFolder.filePath(QStringLiteral("app.log")));
    }

    void failedLoadIsFollowedByLoadsOfTheSendingPageUntilOneSucceeds()
    {
        FakeBrowser browser;
        bool mayLoad = true;
        PageKeeper keeper(&browser, Sending, {100ms, 1h, 1h}, [&] { return mayLoad; });
        QSignalSpy reached(&keeper, &PageKeeper::dashboardReached);

        // Loads that succeed need nothing.
        browser.userNavigates(Login);
        QTest::qWait(300);
        QVERIFY(browser.loads.isEmpty());
        QVERIFY(!keeper.isKeeping());

        browser.navigationFailure = Refused;
        browser.userNavigates(Login, Refused);
        QVERIFY(keeper.isKeeping());
        QTRY_VERIFY(browser.loads.size() >= 3);
        QCOMPARE(browser.loads.constFirst(), Sending);
        QCOMPARE(reached.size(), 0);

        // Not while a hand-over is under way.
        mayLoad = false;
        QTest::qWait(50);
        const qsizetype loads = browser.loads.size();
        QTest::qWait(400);
        QCOMPARE(browser.loads.size(), loads);

        mayLoad = true;
        browser.navigationFailure.reset();
        QTRY_COMPARE(reached.size(), 1);
        QVERIFY(!keeper.isKeeping());
        const qsizetype afterwards = browser.loads.size();
        QTest::qWait(400);
        QCOMPARE(browser.loads.size(), afterwards);
    }

    // Every first wait while the failures are young, then twice as long each time up to the
    // longest wait.
    void waitsGrowOnceTheFailuresLast()
    {
        FakeBrowser browser;
        browser.navigationFailure = Refused;
        PageKeeper keeper(&browser, Sending, {100ms, 300ms, 800ms}, {});
        browser.userNavigates(Sending, Refused);
        const auto logged = [](const QString &wait) {
            return testing::loggedMessages().contains(
                QStringLiteral("Loading the sending page again after a failed load (next try in %1 s)")
                    .arg(wait));
        };
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("0.8")) && browser.loads.size() >= 6, 10000);
        QVERIFY(logged(QStringLiteral("0.1")));
        QVERIFY(logged(QStringLiteral("0.2")));
        QVERIFY(logged(QStringLiteral("0.4")));
        QVERIFY(!logged(QStringLiteral("1.6")));
        QVERIFY(testing::loggedMessages().contains(
            QStringLiteral("Page could not be loaded (%1), the sending page is loaded again in 0.1 s")
                .arg(Refused)));
    }

private:
    QTemporaryDir m_logFolder;
};

QTEST_GUILESS_MAIN(TestPageKeeper)
#include "test_pagekeeper.moc"
