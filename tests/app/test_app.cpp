/*
 * Runs the whole application once against a local demo server whose login page is held back. The
 * server, its delay and the environment are set up before the window and the application exist,
 * because the first page load depends on them. The checks then follow the busy indicator from
 * shown, through spinning, to hidden.
 */
#include "app/app.h"
#include "app/appcontroller.h"
#include "core/locations.h"
#include "dashboard/browserenvironment.h"
#include "support/demodashboard.h"
#include "window/busyindicator.h"
#include "window/mainpage.h"
#include "window/mainwindow.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace zentrova;
using zentrova::testing::DemoDashboard;

// The application on the real browser against the demo dashboard.
class TestApp : public QObject {
    Q_OBJECT

private:
    // A member, so the folder outlives the window and the application, which are locals of the
    // test.
    QTemporaryDir m_appData;

private Q_SLOTS:
    void aSlowLoginPageShowsTheBusyIndicatorUntilItHasLoaded()
    {
        DemoDashboard dashboard({QStringLiteral("--host"), DashboardHost().host()});
        QVERIFY(dashboard.isRunning());
        dashboard.routeBrowsersHere();
        QVERIFY(dashboard.control(
            QJsonObject{{QStringLiteral("delays"), QJsonObject{{QStringLiteral("/login/app.php"), 3}}}}));
        qputenv("APPDATA", m_appData.path().toLocal8Bit());
        setUpBrowserEnvironment(DataFolder());

        MainWindow window;
        window.setUp();
        window.showActivated();
        App app(window, false, QStringList());
        MainPage &page = app.page();
        // isVisible() is true only if the parents are shown too, so the window has to be up first.
        const auto indicatorShown = [&] { return page.busyIndicator()->isVisible(); };

        QTRY_VERIFY_WITH_TIMEOUT(indicatorShown(), 10000);
        // Waiting for the request to arrive also makes the first() below valid, as it needs a
        // non-empty list.
        QTRY_COMPARE_WITH_TIMEOUT(dashboard.requestsFor(QStringLiteral("/login/app.php")).size(), 1, 10000);
        QCOMPARE(dashboard.requestsFor(QStringLiteral("/login/app.php"))
                     .first()
                     .value(QStringLiteral("user_agent"))
                     .toString(),
                 QStringLiteral("Zentrova 2.0"));
        // While the server still holds the page back, the indicator turns (it stops once the
        // page has loaded).
        QTRY_VERIFY_WITH_TIMEOUT(page.busyIndicator()->isSpinning(), 10000);
        // Checked again because the wait above runs the event loop, during which the load could
        // have ended.
        QVERIFY(indicatorShown());

        QTRY_VERIFY_WITH_TIMEOUT(!indicatorShown(), 15000);
        QVERIFY(!app.controller().state()._isLoading);
        QVERIFY(!page.busyIndicator()->isSpinning());
        QCOMPARE(app.controller().state()._controller->currentUrl(), LoginPage());
    }
};

QTEST_MAIN(TestApp)
#include "test_app.moc"
