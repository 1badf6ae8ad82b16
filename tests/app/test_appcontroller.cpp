#include "app/app.h"
#include "app/appcontroller.h"
#include "core/diagnosticlog.h"
#include "core/instanceguard.h"
#include "core/locations.h"
#include "support/fakebrowser.h"
#include "support/fakenotifier.h"
#include "support/faketrayicon.h"
#include "support/fakewindow.h"
#include "support/loggedmessages.h"
#include "support/waitfor.h"
#include "window/busyindicator.h"
#include "window/mainpage.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zentrova;
using zentrova::testing::FakeBrowser;
using zentrova::testing::FakeNotifier;
using zentrova::testing::FakeTrayIcon;
using zentrova::testing::FakeWindow;
using zentrova::testing::loggedMessages;

Q_DECLARE_METATYPE(QList<zentrova::LoadState>)

namespace {

// A page on a fake browser, with the log in a folder of its own.
// The fake converter as the only "gs" on the search path, making 64-byte PDFs, for as long as
// it lives.
struct FakeGsOnPath {
    QTemporaryDir bin;
    QByteArray savedPath = qgetenv("PATH");
    bool linked = QFile::link(qEnvironmentVariable("FAKECONVERTER"), bin.filePath(QStringLiteral("gs")));

    FakeGsOnPath()
    {
        qputenv("PATH", bin.path().toLocal8Bit());
        qputenv("FAKECONVERTER_PDF_BYTES", "64");
    }
    ~FakeGsOnPath()
    {
        qputenv("PATH", savedPath);
        qunsetenv("FAKECONVERTER_PDF_BYTES");
    }
    Q_DISABLE_COPY_MOVE(FakeGsOnPath)
};

const QString WaitingEntry = QStringLiteral("Waiting for the sending page to be sent before handing over: ");

// A print job in the spool folder, last modified so many seconds ago; its path.
QString dropPrintJob(const QTemporaryDir &spool, const QString &name, int ageSeconds = 0)
{
    QFile job(spool.filePath(name));
    if (!job.open(QIODevice::WriteOnly) || job.write("%!PS\n") != 5)
        qFatal("cannot write %s", qPrintable(job.fileName()));
    job.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
    return job.fileName();
}

struct Fixture {
    QTemporaryDir appData;
    QTemporaryDir spool;
    FakeWindow window;
    FakeBrowser *browser = nullptr;
    FakeTrayIcon *tray = nullptr;
    FakeNotifier *notifier = nullptr;
    // The page beside the controller, connected as the application connects them: only the
    // busy indicator's cases look at it.
    std::unique_ptr<MainPage> page;
    std::unique_ptr<AppController> controller;

    explicit Fixture(bool startHidden = false, QStringList platformLines = {})
    {
        qputenv("APPDATA", appData.path().toLocal8Bit());
        auto fake = std::make_unique<FakeBrowser>();
        browser = fake.get();
        auto fakeTray = std::make_unique<FakeTrayIcon>();
        tray = fakeTray.get();
        auto fakeNotifier = std::make_unique<FakeNotifier>();
        notifier = fakeNotifier.get();
        controller =
            std::make_unique<AppController>(std::move(fake), std::move(fakeTray), std::move(fakeNotifier),
                                            window, startHidden, std::move(platformLines), spool.path());
        page = std::make_unique<MainPage>(browser->view());
        connectPage(*page, *controller);
        page->resize(1200, 720);
        page->show();
    }

    bool indicatorShown() const { return page->busyIndicator()->isVisibleTo(page.get()); }
};

} // namespace

class TestAppController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<LoadState>(); }

    void startLineTellsHowTheProgramWasStarted_data()
    {
        QTest::addColumn<bool>("startHidden");
        QTest::addColumn<QStringList>("platformLines");
        QTest::addColumn<QStringList>("lines");

        const QString userLaunch = QStringLiteral("App starting (user launch)");
        const QString platform = QStringLiteral("Display platform: offscreen");
        const QString drawing = QStringLiteral("Drawing: software (no graphics device to draw with)");
        QTest::addRow("user launch") << false << QStringList() << QStringList{userLaunch};
        QTest::addRow("hidden") << true << QStringList()
                                << QStringList{QStringLiteral("App starting (hidden/auto-start)")};
        QTest::addRow("platform lines next, in order")
            << false << QStringList{platform, drawing} << QStringList{userLaunch, platform, drawing};
    }

    void startLineTellsHowTheProgramWasStarted()
    {
        QFETCH(bool, startHidden);
        QFETCH(QStringList, platformLines);
        QFETCH(QStringList, lines);

        Fixture fixture(startHidden, platformLines);
        fixture.controller->start();

        const QString expectedLog = fixture.appData.filePath(QStringLiteral("Zentrova2/app.log"));
        QCOMPARE(fixture.controller->state()._logPath, expectedLog);
        QCOMPARE(logPath(), expectedLog);
        QTRY_VERIFY(!loggedMessages().isEmpty());
        QCOMPARE(loggedMessages().mid(0, lines.size()), lines);
        // Showing the window is main's business, never the page's at start.
        QVERIFY(fixture.window.calls.isEmpty());
    }

    void initSetsUpTheBrowserAndLoadsTheLoginPage()
    {
        Fixture fixture;
        QVERIFY(!fixture.controller->state()._loadingSubscription);
        fixture.controller->start();

        QTRY_COMPARE(fixture.browser->loads, QList<QUrl>{LoginPage()});
        QVERIFY(fixture.browser->initialized);
        QCOMPARE(fixture.browser->userAgent, QStringLiteral("Zentrova 2.0"));
        QVERIFY(fixture.controller->state()._loadingSubscription);
        QVERIFY(fixture.controller->isAlive());
    }

    // A hidden start whose browser does not start says why (log, notice, tray) and still answers
    // the tray and the wake signal; the jobs wait in the folder for the next start.
    void failedBrowserStartSaysWhyAndKeepsTheTrayAndTheWakeSignal()
    {
        Fixture fixture(true);
        fixture.browser->initializeFailure = QStringLiteral("no runtime");
        const QString job = dropPrintJob(fixture.spool, QStringLiteral("waits.ps"), 10);
        fixture.controller->start();

        const QString told = QStringLiteral("Zentrova could not start its browser: no runtime");
        QTRY_COMPARE(fixture.notifier->showing.value(Notifier::Kind::Waiting).summary, told);
        QVERIFY(fixture.browser->loads.isEmpty());
        QVERIFY(!fixture.controller->state()._loadingSubscription);
        QVERIFY(!fixture.indicatorShown());
        const QStringList messages = loggedMessages();
        QCOMPARE(messages.first(), QStringLiteral("App starting (hidden/auto-start)"));
        QVERIFY(messages.contains(QStringLiteral("Tray ready")));
        QCOMPARE(messages.last(),
                 QStringLiteral("Browser could not start, print jobs wait in the spool folder "
                                "until the next start: no runtime"));
        QCOMPARE(fixture.tray->tooltip, QStringLiteral("Zentrova \u2013 could not start its browser"));
        QVERIFY(fixture.window.calls.isEmpty());

        fixture.tray->fire(QStringLiteral("click"));
        QCOMPARE(fixture.window.calls, (QStringList{QStringLiteral("show"), QStringLiteral("focus")}));
        fixture.window.calls.clear();
        fixture.window.visible = false;
        QVERIFY(QFile(_wakePath()).open(QIODevice::WriteOnly));
        QTRY_VERIFY_WITH_TIMEOUT(fixture.window.visible, 10000);
        QVERIFY(!QFileInfo::exists(_wakePath()));
        QVERIFY(QFileInfo::exists(job));
        QVERIFY(loggedMessages().filter(QStringLiteral("Found spool file: ")).isEmpty());
    }

    void trayIsSetUpBetweenTheConvertersAndTheLoginPage()
    {
        Fixture fixture(true);
        bool convertersLoggedAndLoginPageNotYetAsked = false;
        fixture.tray->onCreate = [&] {
            convertersLoggedAndLoginPageNotYetAsked =
                fixture.browser->initialized && fixture.controller->state()._loadingSubscription &&
                fixture.browser->loads.isEmpty() &&
                loggedMessages().last().startsWith(QStringLiteral("XPS: "));
        };
        fixture.controller->start();

        QTRY_COMPARE(fixture.browser->loads, QList<QUrl>{LoginPage()});
        QCOMPARE(fixture.tray->creations, 1);
        QVERIFY(convertersLoggedAndLoginPageNotYetAsked);
        QCOMPARE(fixture.tray->tooltip, QStringLiteral("Zentrova"));
        QCOMPARE(fixture.tray->menuLayout(),
                 (QStringList{QStringLiteral("Open Zentrova"), QStringLiteral("-"), QStringLiteral("Exit")}));
        const QStringList messages = loggedMessages();
        QCOMPARE(messages.first(), QStringLiteral("App starting (hidden/auto-start)"));
        QCOMPARE(messages.last(), QStringLiteral("Tray ready"));
        QVERIFY(fixture.window.calls.isEmpty());

        fixture.tray->fire(QStringLiteral("click"));
        QCOMPARE(fixture.window.calls, (QStringList{QStringLiteral("show"), QStringLiteral("focus")}));
    }

    void trayThatCannotBeSetUpShowsTheWindowAndInitGoesOn()
    {
        Fixture fixture(true);
        fixture.tray->createFailure = QStringLiteral("No system tray available");
        fixture.controller->start();

        QTRY_COMPARE(fixture.browser->loads, QList<QUrl>{LoginPage()});
        QVERIFY(loggedMessages().contains(QStringLiteral("Tray setup failed: No system tray available")));
        QCOMPARE(fixture.window.calls, (QStringList{QStringLiteral("show"), QStringLiteral("focus")}));
    }

    // Neither tray nor window: said so, and the start goes on with what works.
    void windowThatCannotBeShownInsteadOfTheTrayIsLoggedAndInitGoesOn()
    {
        Fixture fixture(true);
        fixture.tray->createFailure = QStringLiteral("No system tray available");
        fixture.window.showFailure = QStringLiteral("no display");
        fixture.controller->start();

        QTRY_COMPARE(fixture.browser->loads, QList<QUrl>{LoginPage()});
        const QStringList messages = loggedMessages();
        const qsizetype trayFailed =
            messages.indexOf(QStringLiteral("Tray setup failed: No system tray available"));
        QVERIFY(trayFailed >= 0);
        QCOMPARE(messages.value(trayFailed + 1),
                 QStringLiteral("Window could not be shown instead of the tray: no display"));
    }

    void trayExitQuitsWithCodeZeroAndReleasesTheLock()
    {
        Fixture fixture;
        QCOMPARE(takeInstanceLock(_lockPath(), _wakePath()), LockResult::Taken);
        fixture.controller->start();
        QTRY_COMPARE(fixture.tray->creations, 1);

        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] { QVERIFY(fixture.tray->choose(QStringLiteral("Exit"))); });
        QTimer::singleShot(10000, &loop, [&] { loop.exit(7); });
        QCOMPARE(loop.exec(), 0);

        QCOMPARE(loggedMessages().last(), QStringLiteral("Quitting"));
        QVERIFY(fixture.tray->removed);
        QVERIFY(!QFileInfo::exists(_lockPath()));
        QCOMPARE(takeInstanceLock(_lockPath(), _wakePath()), LockResult::Taken);
        releaseInstanceLock(_lockPath());
    }

    void convertersAreLookedUpAndLoggedAtStart_data()
    {
        QTest::addColumn<QStringList>("onPath");
        QTest::addColumn<QString>("xpsConverter"); // empty: none
        QTest::addRow("both") << QStringList{QStringLiteral("gs"), QStringLiteral("gxps"),
                                             QStringLiteral("xpstopdf")}
                              << QStringLiteral("gxps");
        QTest::addRow("xpstopdf for XPS")
            << QStringList{QStringLiteral("gs"), QStringLiteral("xpstopdf")} << QStringLiteral("xpstopdf");
        QTest::addRow("PostScript only") << QStringList{QStringLiteral("gs")} << QString();
        QTest::addRow("none") << QStringList{} << QString();
    }

    void convertersAreLookedUpAndLoggedAtStart()
    {
        QFETCH(QStringList, onPath);
        QFETCH(QString, xpsConverter);
        // No converter folder beside the test program, so the search path decides.
        QTemporaryDir bin;
        for (const QString &name : onPath) {
            QFile converter(bin.filePath(name));
            QVERIFY(converter.open(QIODevice::WriteOnly));
            QVERIFY(converter.setPermissions(converter.permissions() | QFileDevice::ExeOwner));
        }
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit());
        const auto restorePath = qScopeGuard([&] { qputenv("PATH", savedPath); });

        Fixture fixture;
        fixture.controller->start();
        QTRY_COMPARE(fixture.browser->loads, QList<QUrl>{LoginPage()});

        const auto expected = [&](const QString &name) {
            return onPath.contains(name) ? std::optional<QString>(bin.filePath(name)) : std::nullopt;
        };
        QCOMPARE(fixture.controller->state()._gsPath, expected(QStringLiteral("gs")));
        const std::optional<ConverterProgram> xps = fixture.controller->state()._gxpsPath;
        QCOMPARE(xps ? std::optional<QString>(xps->path) : std::nullopt, expected(xpsConverter));
        if (xps)
            QCOMPARE(xps->arguments, xpsConverter == QLatin1String("xpstopdf")
                                         ? ConverterArguments::InputAndOutput
                                         : ConverterArguments::Ghostscript);
        const QStringList messages = loggedMessages();
        QCOMPARE(
            messages.mid(0, 3),
            (QStringList{
                QStringLiteral("App starting (user launch)"),
                QStringLiteral("PS: ") + expected(QStringLiteral("gs")).value_or(QStringLiteral("NOT FOUND")),
                QStringLiteral("XPS: ") + expected(xpsConverter).value_or(QStringLiteral("NOT FOUND"))}));
    }

    void busyIndicatorFollowsTheLastLoadingState_data()
    {
        QTest::addColumn<QList<LoadState>>("states");
        QTest::addColumn<bool>("shown");

        using S = LoadState;
        QTest::addRow("nothing reported yet") << QList<S>{} << false;
        QTest::addRow("loading") << QList<S>{S::Loading} << true;
        QTest::addRow("none shows it as loading does") << QList<S>{S::None} << true;
        QTest::addRow("completed") << QList<S>{S::Loading, S::NavigationCompleted} << false;
        QTest::addRow("a new navigation after one completed")
            << QList<S>{S::Loading, S::NavigationCompleted, S::None} << true;
        QTest::addRow("completed twice") << QList<S>{S::NavigationCompleted, S::NavigationCompleted} << false;
    }

    void busyIndicatorFollowsTheLastLoadingState()
    {
        QFETCH(QList<LoadState>, states);
        QFETCH(bool, shown);

        Fixture fixture;
        fixture.browser->completeNavigations = false;
        fixture.controller->start();
        QTRY_VERIFY(fixture.controller->state()._loadingSubscription);

        for (LoadState state : states)
            fixture.browser->reportState(state);

        QCOMPARE(fixture.controller->state()._isLoading, shown);
        QCOMPARE(fixture.indicatorShown(), shown);
        if (shown) {
            QCOMPARE(fixture.page->busyIndicator()->geometry().center(), fixture.page->rect().center());
            fixture.page->resize(800, 500);
            QCOMPARE(fixture.page->busyIndicator()->geometry().center(), fixture.page->rect().center());
        }
    }

    void loadingTheSendingPageShowsTheIndicatorUntilItCompletes()
    {
        Fixture fixture;
        QSignalSpy loginStates(fixture.browser, &Browser::loadStateChanged);
        fixture.controller->start();
        QTRY_COMPARE(loginStates.count(), 2);
        QVERIFY(!fixture.controller->state()._isLoading);

        // Joins after the page's own listener, so it sees what the page has just drawn.
        QList<bool> shownAtEachState;
        connect(fixture.browser, &Browser::loadStateChanged, this,
                [&] { shownAtEachState.append(fixture.indicatorShown()); });
        testing::waitFor(fixture.browser->load(SendingPage()));
        QTRY_COMPARE(shownAtEachState.size(), 2);
        QCOMPARE(shownAtEachState, (QList<bool>{true, false}));
    }

    void statesAfterTeardownChangeNothing()
    {
        Fixture fixture;
        fixture.browser->completeNavigations = false;
        fixture.controller->start();
        QTRY_VERIFY(fixture.controller->state()._loadingSubscription);
        fixture.browser->reportState(LoadState::NavigationCompleted);

        fixture.controller->teardown();
        QVERIFY(!fixture.controller->isAlive());
        QVERIFY(fixture.browser->disposed);
        QVERIFY(!fixture.controller->state()._loadingSubscription);

        Q_EMIT fixture.browser->loadStateChanged(LoadState::Loading);
        QVERIFY(!fixture.controller->state()._isLoading);
        QVERIFY(!fixture.indicatorShown());
    }

    void showWindowRestoresShowsAndFocuses()
    {
        Fixture fixture;
        fixture.window.minimized = true;
        fixture.controller->_showWindow();
        QCOMPARE(fixture.window.calls,
                 (QStringList{QStringLiteral("restore"), QStringLiteral("show"), QStringLiteral("focus")}));
    }

    // A click on a notice brings the window up, with the token the desktop gave for the click
    // handed over before it is asked up, and says so in the log like any other request.
    void clickOnANoticeBringsTheWindowUpWithItsToken_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QStringList>("calls");
        const QStringList up{QStringLiteral("restore"), QStringLiteral("show"), QStringLiteral("focus")};
        QTest::addRow("with a token")
            << QStringLiteral("kwin-7") << QStringList{QStringLiteral("token:kwin-7")} + up;
        QTest::addRow("without one") << QString() << up;
    }

    void clickOnANoticeBringsTheWindowUpWithItsToken()
    {
        QFETCH(QString, token);
        QFETCH(QStringList, calls);
        Fixture fixture;
        fixture.window.minimized = true;
        fixture.notifier->click(token);
        QCOMPARE(fixture.window.calls, calls);
        QVERIFY(loggedMessages().contains(QStringLiteral("Window asked to come up")));
    }

    void showWindowNeverFailsTowardsItsCaller()
    {
        Fixture fixture;
        fixture.window.showFailure = QStringLiteral("no display");
        fixture.controller->_showWindow();
        QVERIFY(!fixture.window.visible);
        QVERIFY(!fixture.window.calls.contains(QStringLiteral("focus")));
    }

    // The whole road of a print job through the page: found at the first scan, converted, handed
    // to the sending page, deleted, and the window brought up even in a hidden start.
    void printJobsFlowThroughFromTheFirstScanOn()
    {
        const FakeGsOnPath gs;
        QVERIFY(gs.linked);

        Fixture fixture(true);
        const QString first = fixture.spool.filePath(QStringLiteral("first job.ps"));
        {
            QFile job(first);
            QVERIFY(job.open(QIODevice::WriteOnly));
            QCOMPARE(job.write("%!PS\n"), 5);
        }
        fixture.controller->start();

        QTRY_COMPARE(fixture.browser->scripts.size(), 1);
        QCOMPARE(fixture.browser->loads, (QList<QUrl>{LoginPage(), SendingPage()}));
        QVERIFY(fixture.window.visible);
        QVERIFY(QFileInfo::exists(first + QStringLiteral(".pdf")));
        // The job ends once the page has sent the PDF: until then its spool file stays.
        QTest::qWait(200);
        QVERIFY(QFileInfo::exists(first));
        fixture.browser->pageChanges(false);
        QTRY_VERIFY(!QFileInfo::exists(first));
        const QStringList messages = loggedMessages();
        const QStringList jobMessages =
            messages.mid(messages.indexOf(QStringLiteral("Found spool file: ") + first));
        QCOMPARE(jobMessages, (QStringList{
                                  QStringLiteral("Found spool file: ") + first,
                                  QStringLiteral("Input file size: 5 bytes"),
                                  QStringLiteral("gs exit: 0"),
                                  QStringLiteral("PDF created: %1.pdf (64 bytes)").arg(first),
                                  QStringLiteral("PDF ready: %1.pdf").arg(first),
                                  QStringLiteral("Injecting PDF (64 bytes, base64 88 chars)"),
                                  QStringLiteral("Window asked to come up"),
                                  QStringLiteral("Deleted source: ") + first,
                              }));

        // Polling has started: a job dropped later is taken up at a tick.
        fixture.window.visible = false;
        const QString later = fixture.spool.filePath(QStringLiteral("later.xps"));
        QFile(later).open(QIODevice::WriteOnly);
        QTRY_VERIFY_WITH_TIMEOUT(loggedMessages().contains(QStringLiteral("Found spool file: ") + later),
                                 5000);
        QTRY_VERIFY(loggedMessages().contains(QStringLiteral("Conversion failed for: ") + later));
        QVERIFY(QFileInfo::exists(later));
        QVERIFY(!fixture.window.visible);
    }

    // The page may give up its renderer only while no job needs it: from the job's conversion
    // until the page has let its PDF go, and while a later job waits, it may not; the job's load
    // never finds a page at rest.
    void thePageMayRestOnlyWhileNoJobNeedsIt()
    {
        const FakeGsOnPath gs;
        QVERIFY(gs.linked);

        Fixture fixture(true);
        fixture.controller->start();
        QTRY_COMPARE(fixture.browser->mayRest, std::optional<bool>(true));

        const QString first = dropPrintJob(fixture.spool, QStringLiteral("first.ps"), 10);
        const QString second = dropPrintJob(fixture.spool, QStringLiteral("second.ps"), 0);
        QTRY_VERIFY(loggedMessages().contains(WaitingEntry + second + QStringLiteral(".pdf")));
        QCOMPARE(fixture.browser->loads, (QList<QUrl>{LoginPage(), SendingPage()}));
        QCOMPARE(fixture.browser->mayRestAtLoads.last(), std::optional<bool>(false));
        QCOMPARE(fixture.browser->mayRest, std::optional<bool>(false));

        // The first is sent: the second goes, and the page still may not rest.
        fixture.browser->userNavigates(SendingPage().resolved(QUrl(QStringLiteral("sent"))));
        QTRY_VERIFY(!QFileInfo::exists(first));
        QTRY_COMPARE(fixture.browser->scripts.size(), 2);
        QCOMPARE(fixture.browser->mayRestAtLoads.last(), std::optional<bool>(false));
        QCOMPARE(fixture.browser->mayRest, std::optional<bool>(false));

        // Once the page has let the last PDF go, nothing needs it.
        fixture.browser->pageChanges(false);
        QTRY_VERIFY(!QFileInfo::exists(second));
        QTRY_COMPARE(fixture.browser->mayRest, std::optional<bool>(true));
    }

    // While the page shows the browser's error page, the keeper is to load the dashboard again:
    // the page does not rest until it is reached.
    void thePageDoesNotRestWhileTheDashboardIsUnreachable()
    {
        Fixture fixture(true);
        fixture.controller->start();
        QTRY_COMPARE(fixture.browser->mayRest, std::optional<bool>(true));

        fixture.browser->navigationFailure = QStringLiteral("net::ERR_CONNECTION_REFUSED");
        fixture.browser->userNavigates(SendingPage(), QStringLiteral("net::ERR_CONNECTION_REFUSED"));
        QTRY_COMPARE(fixture.browser->mayRest, std::optional<bool>(false));

        // The user reaches the dashboard again.
        fixture.browser->navigationFailure.reset();
        fixture.browser->userNavigates(SendingPage());
        QTRY_COMPARE(fixture.browser->mayRest, std::optional<bool>(true));
    }

    // The sending page holds one PDF: a later job waits, spool file and all, until the user has
    // sent the page, and a job still waiting when the page goes keeps its spool file. Its wait
    // holds back neither polling nor the wake check.
    void jobsWaitForTheUserToSendThePageBeforeTheirTurn()
    {
        const FakeGsOnPath gs;
        QVERIFY(gs.linked);
        const QString &waiting = WaitingEntry;

        Fixture fixture(true);
        const auto drop = [&](const QString &name, int ageSeconds) {
            return dropPrintJob(fixture.spool, name, ageSeconds);
        };
        const QString first = drop(QStringLiteral("first.ps"), 20);
        const QString second = drop(QStringLiteral("second.ps"), 10);
        fixture.controller->start();

        QTRY_VERIFY(loggedMessages().contains(waiting + second + QStringLiteral(".pdf")));
        // The first job's PDF is in the page, not yet sent: both spool files stay.
        QVERIFY(QFileInfo::exists(first));
        QVERIFY(QFileInfo::exists(second));
        QCOMPARE(fixture.controller->state()._spoolWatcher->processing(), (QSet<QString>{first, second}));
        QCOMPARE(fixture.browser->loads, (QList<QUrl>{LoginPage(), SendingPage()}));
        // Nobody looks at a hidden start's window: the first job is told of. The window came up
        // for it and the user is at it: the second is not.
        QCOMPARE(fixture.notifier->shown, QStringList{QStringLiteral("Print job ready to send")});

        fixture.window.visible = false;
        fixture.window.active = false;
        QVERIFY(QFile(_wakePath()).open(QIODevice::WriteOnly));
        QTRY_VERIFY_WITH_TIMEOUT(fixture.window.visible, 10000);
        // A wake brings the window up, but it is no job ready to send.
        QCOMPARE(fixture.notifier->shown.size(), 1);
        QCOMPARE(fixture.browser->loads.size(), 2);

        // The user sends the form: the first job ends and the second goes.
        fixture.browser->userNavigates(SendingPage().resolved(QUrl(QStringLiteral("sent"))));
        QTRY_VERIFY(!QFileInfo::exists(first));
        QTRY_COMPARE(fixture.browser->scripts.size(), 2);
        QCOMPARE(fixture.browser->loads, (QList<QUrl>{LoginPage(), SendingPage(), SendingPage()}));

        // The user turned to another window: the next job that waits is told of. The page then
        // goes with the second job's PDF unsent and the third waiting: both stay.
        fixture.window.active = false;
        const QString third = drop(QStringLiteral("third.ps"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(loggedMessages().contains(waiting + third + QStringLiteral(".pdf")), 10000);
        // The first job's notice went with it; the next tells of the one in the page and the one
        // behind it.
        QCOMPARE(fixture.notifier->shown,
                 (QStringList{QStringLiteral("Print job ready to send"), QStringLiteral("withdrawn"),
                              QStringLiteral("Print job ready to send \u2013 1 more waiting")}));
        fixture.controller->teardown();
        QTRY_VERIFY(fixture.controller->state()._spoolWatcher->processing().isEmpty());
        QVERIFY(QFileInfo::exists(second));
        QVERIFY(QFileInfo::exists(third));
        QCOMPARE(fixture.browser->scripts.size(), 2);
        const QStringList messages = loggedMessages();
        QStringList atTeardown = messages.mid(messages.indexOf(waiting + third + QStringLiteral(".pdf")) + 1);
        atTeardown.sort();
        QCOMPARE(
            atTeardown,
            (QStringList{QStringLiteral("Sending page closed before the hand-over of: %1.pdf").arg(third),
                         QStringLiteral("Spool file kept for the next start: ") + second,
                         QStringLiteral("Spool file kept for the next start: ") + third}));
    }

    // A waiting job is never out of sight: the window comes up and the tray counts the jobs
    // that wait, until the page lets them go one by one.
    void waitingJobsBringTheWindowUpAndAreCountedInTheTray()
    {
        const FakeGsOnPath gs;
        QVERIFY(gs.linked);
        const QString &waiting = WaitingEntry;
        Fixture fixture(true);
        const auto drop = [&](const QString &name) { return dropPrintJob(fixture.spool, name); };
        const QString first = drop(QStringLiteral("first.ps"));
        fixture.controller->start();
        QTRY_COMPARE(fixture.browser->scripts.size(), 1);
        QCOMPARE(fixture.tray->tooltip, QStringLiteral("Zentrova"));

        fixture.window.visible = false;
        const QString second = drop(QStringLiteral("second.ps"));
        QTRY_VERIFY_WITH_TIMEOUT(loggedMessages().contains(waiting + second + QStringLiteral(".pdf")), 10000);
        QVERIFY(fixture.window.visible);
        QCOMPARE(fixture.tray->tooltip, QStringLiteral("Zentrova \u2013 1 print job waiting"));
        const QString third = drop(QStringLiteral("third.ps"));
        QTRY_VERIFY_WITH_TIMEOUT(loggedMessages().contains(waiting + third + QStringLiteral(".pdf")), 10000);
        QCOMPARE(fixture.tray->tooltip, QStringLiteral("Zentrova \u2013 2 print jobs waiting"));

        // The page's own script puts the badge back after sending: one job goes, then the other.
        fixture.browser->pageChanges(false);
        QTRY_COMPARE(fixture.tray->tooltip, QStringLiteral("Zentrova \u2013 1 print job waiting"));
        QTRY_COMPARE(fixture.browser->scripts.size(), 2);
        fixture.browser->pageChanges(false);
        QTRY_COMPARE(fixture.tray->tooltip, QStringLiteral("Zentrova"));
        QTRY_COMPARE(fixture.browser->scripts.size(), 3);
        QTRY_VERIFY(!QFileInfo::exists(first) && !QFileInfo::exists(second));
        QVERIFY(QFileInfo::exists(third));
    }

    // A job the dashboard cannot take waits, counted in the tray and named in one notice, which
    // stays while the window was asked up but did not become the active one, goes once it has,
    // and comes back for a job that joins it; the user drops a job from it, and its spool file
    // goes. The jobs go once the user is on the dashboard.
    void heldJobsAreCountedNamedAndMayBeDropped()
    {
        const FakeGsOnPath gs;
        QVERIFY(gs.linked);
        Fixture fixture(true);
        fixture.window.refusesActivation = true;
        fixture.browser->navigationFailure = QStringLiteral("net::ERR_CONNECTION_REFUSED (error -102)");
        ProgramTimings timings;
        timings.holdBack = HoldBack{std::chrono::hours(1), std::chrono::hours(1), std::chrono::hours(1)};
        fixture.controller->setTimings(timings);
        const QString first = dropPrintJob(fixture.spool, QStringLiteral("7-Invoice_117.ps"), 20);
        fixture.controller->start();

        QTRY_VERIFY(loggedMessages().contains(
            QStringLiteral("Hand-over failed, job held back: ") + first +
            QStringLiteral(
                " (the dashboard cannot be reached; try 1; next try in 3600 s or once the dashboard is "
                "reached)")));
        QVERIFY(QFileInfo::exists(first));
        QTRY_COMPARE(
            fixture.tray->tooltip,
            QStringLiteral("Zentrova \u2013 1 print job held back: the dashboard cannot be reached"));
        Notice notice = fixture.notifier->showing.value(Notifier::Kind::Waiting);
        QCOMPARE(notice.summary, QStringLiteral("Print job waits: the dashboard cannot be reached"));
        QCOMPARE(notice.body, QStringLiteral("Invoice 117"));
        QVERIFY(loggedMessages().contains(
            QStringLiteral("User told: Print job waits: the dashboard cannot be reached: Invoice 117")));

        // Asked up when the job was first held back, the window did not become the active one.
        QVERIFY(fixture.window.visible);
        QVERIFY(loggedMessages().contains(QStringLiteral("Window asked to come up")));
        QTRY_VERIFY_WITH_TIMEOUT(
            loggedMessages().contains(QStringLiteral(
                "Window did not become the active one: the desktop kept it back, notices stay")),
            2 * AppController::ActivationWait.count());
        QVERIFY(fixture.notifier->showing.contains(Notifier::Kind::Waiting));
        QCOMPARE(fixture.window.calls.count(QStringLiteral("attention")), 1);
        // It gets the focus for a moment only, as it does where the desktop takes it back at once.
        fixture.window.active = true;
        fixture.controller->windowActivated();
        fixture.window.active = false;
        fixture.controller->windowDeactivated();
        QTest::qWait(2 * AppController::ActivationSettle.count());
        QVERIFY(fixture.notifier->showing.contains(Notifier::Kind::Waiting));
        // The user has it in front of them: the notice has done its work.
        fixture.window.active = true;
        fixture.controller->windowActivated();
        QTRY_VERIFY(!fixture.notifier->showing.contains(Notifier::Kind::Waiting));
        fixture.window.active = false;

        const QString second = dropPrintJob(fixture.spool, QStringLiteral("8-Report.ps"), 10);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.notifier->showing.contains(Notifier::Kind::Waiting), 10000);
        notice = fixture.notifier->showing.value(Notifier::Kind::Waiting);
        QCOMPARE(notice.summary, QStringLiteral("2 print jobs wait: the dashboard cannot be reached"));
        QCOMPARE(notice.body, QStringLiteral("Invoice 117\nReport"));
        QCOMPARE(fixture.tray->tooltip,
                 QStringLiteral("Zentrova \u2013 2 print jobs held back: the dashboard cannot be reached"));

        // Dropped from the notice that names it.
        QCOMPARE(notice.actions.constFirst().key, QStringLiteral("drop:") + first);
        fixture.notifier->choose(notice.actions.constFirst().key);
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(loggedMessages().contains(QStringLiteral("Print job dropped by the user: ") + first));
        notice = fixture.notifier->showing.value(Notifier::Kind::Waiting);
        QCOMPARE(notice.summary, QStringLiteral("Print job waits: the dashboard cannot be reached"));
        QCOMPARE(notice.body, QStringLiteral("Report"));
        QCOMPARE(fixture.tray->tooltip,
                 QStringLiteral("Zentrova \u2013 1 print job held back: the dashboard cannot be reached"));

        // The user reaches the dashboard: the job that waits goes at once, whatever its wait.
        fixture.browser->navigationFailure.reset();
        const qsizetype scriptsBefore = fixture.browser->scripts.size();
        fixture.browser->userNavigates(SendingPage());
        QTRY_COMPARE_WITH_TIMEOUT(fixture.browser->scripts.size(), scriptsBefore + 1, 10000);
        QTRY_VERIFY(!fixture.notifier->showing.contains(Notifier::Kind::Waiting));
        QTRY_COMPARE(fixture.tray->tooltip, QStringLiteral("Zentrova"));
        QVERIFY(QFileInfo::exists(second));
    }

    // The token a second start left comes to the window before it is asked up.
    void wakeSignalHandsItsTokenToTheWindowFirst()
    {
        Fixture fixture(true);
        QVERIFY(QDir().mkpath(DataFolder()));
        QFile wake(_wakePath());
        QVERIFY(wake.open(QIODevice::WriteOnly));
        QCOMPARE(wake.write("kwin-9"), 6);
        wake.close();
        fixture.controller->start();
        QTRY_VERIFY(fixture.window.visible);
        QCOMPARE(fixture.window.calls, (QStringList{QStringLiteral("token:kwin-9"), QStringLiteral("show"),
                                                    QStringLiteral("focus")}));
    }

    void wakeSignalBringsTheWindowUpAtTheFirstScan()
    {
        Fixture fixture(true);
        QVERIFY(QDir().mkpath(DataFolder()));
        QFile(_wakePath()).open(QIODevice::WriteOnly);
        fixture.controller->start();
        QTRY_VERIFY(fixture.window.visible);
        QVERIFY(!QFileInfo::exists(_wakePath()));
    }
};

QTEST_MAIN(TestAppController)
#include "test_appcontroller.moc"
