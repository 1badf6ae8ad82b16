/*
 * Runs onUserNavigation() against a FakeBrowser. Each data row gives an address, a failure text,
 * who starts the navigation and whether a call is due, and the test counts the calls. Only the row
 * in which the user reaches the dashboard without a failure expects one.
 */
#include "dashboard/usernavigation.h"
#include "support/fakebrowser.h"

#include <QTest>

using namespace zentrova;
using testing::FakeBrowser;

// Only the user's own way onto the dashboard (signing in, say) counts: the program's loads of
// the sending page, which a signed-out dashboard sends to its login page, must not.
class TestUserNavigation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void callsBackOnlyForTheUsersLoadedDashboardPages_data()
    {
        QTest::addColumn<QUrl>("address");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("byProgram");
        QTest::addColumn<bool>("callsBack");

        const QUrl sending(QStringLiteral("https://dashboard.test/sending/app.php"));
        QTest::addRow("user reaches the dashboard") << sending << QString() << false << true;
        QTest::addRow("program loads the dashboard") << sending << QString() << true << false;
        QTest::addRow("user's page fails to load")
            << sending << QStringLiteral("HTTP status 502") << false << false;
        QTest::addRow("user goes to another site")
            << QUrl(QStringLiteral("https://signin.example/authorize")) << QString() << false << false;
    }

    void callsBackOnlyForTheUsersLoadedDashboardPages()
    {
        QFETCH(QUrl, address);
        QFETCH(QString, failure);
        QFETCH(bool, byProgram);
        QFETCH(bool, callsBack);

        FakeBrowser browser;
        int calls = 0;
        onUserNavigation(&browser, QUrl(QStringLiteral("https://dashboard.test")), this, [&] { ++calls; });
        if (byProgram) {
            QCoro::waitFor(browser.load(address));
            // The event loop runs on for 20 ms, so that a call made late would still be counted.
            QTest::qWait(20);
        } else {
            browser.userNavigates(address, failure);
        }
        QCOMPARE(calls, callsBack ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestUserNavigation)
#include "test_usernavigation.moc"
