/*
 * Drives WebEngineBrowser with a real engine page against servers on this machine: DemoDashboard
 * for the dashboard's pages, HoldingServer for the test that has to fix the order in which answers
 * arrive. Most tests create a browser of their own, wait for initialize(), load a page and then
 * compare signals, script answers or the requests the server saw. The slots run in the order they
 * are declared and share one process: initializeFailsWithoutEnvironment() needs the browser
 * profile to be missing, environmentKeepsTheProfileInTheDataFolder() sets it up, and the tests
 * after it use it.
 */
#include "core/failure.h"
#include "dashboard/browserenvironment.h"
#include "dashboard/webenginebrowser.h"
#include "support/demodashboard.h"
#include "support/waitfor.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>

#include <signal.h>

using namespace zentrova;
using zentrova::testing::DemoDashboard;

namespace {

const QString LoginPath = QStringLiteral("/login/app.php");

// Serves pages over plain HTTP on this machine, holding back the answer to a path until the test
// releases it, so a test decides when a page's request or its load ends.
class HoldingServer : public QObject {
public:
    HoldingServer()
    {
        // No port is given, so the system picks a free one, which url() reads back.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so they are taken until none
            // is left.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // Deleting the socket also clears the QPointer that m_held may keep for it, so
                // release() finds null once the connection is gone and writes nothing.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { receive(socket); });
            }
        });
    }

    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    void serve(const QString &path, const QByteArray &html) { m_pages.insert(path, html); }
    // A null entry marks the path as held with no request waiting yet; receive() later puts the
    // socket in its place. Call this before the browser asks for the path, or the request is
    // answered at once.
    void hold(const QString &path) { m_held.insert(path, nullptr); }
    void release(const QString &path)
    {
        // take() removes the entry too, so the path is no longer held: a request that comes after
        // its release is answered straight away.
        if (QTcpSocket *socket = m_held.take(path))
            answer(socket, path);
    }
    bool requested(const QString &path) const { return m_requested.contains(path); }
    // The browser gave up a request whose answer was held back.
    bool abandoned(const QString &path) const { return m_abandoned.contains(path); }

private:
    void receive(QTcpSocket *socket)
    {
        // The first bytes may hold only part of the request line. They stay buffered until a later
        // readyRead completes it.
        if (!socket->canReadLine())
            return;
        // In a line such as "GET /first HTTP/1.1" the part at index 1 is the path; value() gives
        // an empty path for a line without a space.
        const QString path = QString::fromLatin1(socket->readLine().split(' ').value(1));
        // One request is read from each socket. Left connected, headers arriving later would call
        // receive() again and be taken for a request line.
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        m_requested.append(path);
        // One request at a time waits for a held path: while its socket exists, a second request
        // for the same path is answered at once.
        if (m_held.contains(path) && !m_held.value(path)) {
            m_held.insert(path, socket);
            connect(socket, &QTcpSocket::disconnected, this, [this, path] { m_abandoned.append(path); });
            return;
        }
        answer(socket, path);
    }

    void answer(QTcpSocket *socket, const QString &path)
    {
        // A path that was given no page, such as /picture or /loaded, still gets status 200, with
        // an empty body.
        const QByteArray body = m_pages.value(path);
        // With no-store the engine keeps no copy, so loading a page again reaches the server
        // instead of the cache.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-store\r\n"
                      "Connection: close\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // The socket closes only after the written bytes are sent. Closing it makes the browser
        // open a new connection for its next request, which suits receive() reading just one.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, QByteArray> m_pages;
    // Held paths with the socket that waits for the answer, or null while none does.
    QHash<QString, QPointer<QTcpSocket>> m_held;
    // Paths in the order their requests came, repeats included; a held request is entered on
    // arrival, not when it is answered.
    QStringList m_requested;
    QStringList m_abandoned;
};

} // namespace

class TestWebEngineBrowser : public QObject {
    Q_OBJECT

private:
    // One server for the whole run, so its list of requests grows from test to test: compare with
    // a count taken earlier or look at the last entry.
    std::unique_ptr<DemoDashboard> m_dashboard;
    // A new folder for each run, so that nothing an earlier run stored decides what a page shows.
    QTemporaryDir m_profile;

    // Loads the login page and waits until its navigation has completed.
    void loadLogin(WebEngineBrowser &browser)
    {
        bool completed = false;
        // Connected before load() is called, since the navigation's states are reported by signal
        // only and one missed could not be asked for later.
        const auto connection = connect(&browser, &Browser::loadStateChanged, this, [&](LoadState state) {
            completed = completed || state == LoadState::NavigationCompleted;
        });
        testing::waitFor(browser.load(m_dashboard->url(LoginPath)));
        QTRY_VERIFY_WITH_TIMEOUT(completed, 15000);
        disconnect(connection);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // QSignalSpy keeps signal arguments as QVariant and needs the type registered for that.
        qRegisterMetaType<LoadState>();
        m_dashboard = DemoDashboard::startForBrowsers();
        // When initTestCase() fails, Qt Test runs no test function, so the tests may use
        // m_dashboard without checking it.
        QVERIFY(m_dashboard);
    }

    void initializeFailsWithoutEnvironment()
    {
        // The profile belongs to the process and stays once set up, so the missing environment can
        // only be seen before environmentKeepsTheProfileInTheDataFolder() has run.
        if (browserProfile())
            QSKIP("The environment is already set up in this process");
        WebEngineBrowser browser;
        QVERIFY_THROWS_EXCEPTION(Failure, testing::waitFor(browser.initialize()));
        // Loading without an initialised page fails as well, unlike loading after dispose(), which
        // ends quietly.
        QVERIFY_THROWS_EXCEPTION(Failure, testing::waitFor(browser.load(m_dashboard->url(LoginPath))));
    }

    void environmentKeepsTheProfileInTheDataFolder()
    {
        // A folder that does not exist yet, so the check below shows that the setup creates it.
        const QString folder = m_profile.filePath(QStringLiteral("Zentrova2"));
        setUpBrowserEnvironment(folder);
        QVERIFY(QDir(folder).exists());
        QVERIFY(browserProfile());
        // An off-the-record profile keeps cookies in memory only, and a sign-in would end with the
        // program.
        QVERIFY(!browserProfile()->isOffTheRecord());
        QCOMPARE(browserProfile()->persistentStoragePath(), folder);
    }

    void serverSeesTheUserAgent()
    {
        WebEngineBrowser browser;
        testing::waitFor(browser.initialize());
        // Set before the first load, as a request carries the user agent in force when it is sent.
        testing::waitFor(browser.setUserAgent(QStringLiteral("Zentrova 2.0")));
        loadLogin(browser);

        // The user agent is checked on both sides: in the request the server received and in what
        // the page's own scripts see.
        const QList<QJsonObject> requests = m_dashboard->requestsFor(LoginPath);
        QVERIFY(!requests.isEmpty());
        QCOMPARE(requests.last().value(QStringLiteral("user_agent")).toString(),
                 QStringLiteral("Zentrova 2.0"));
        QCOMPARE(testing::waitFor(browser.executeScript(QStringLiteral("navigator.userAgent"))).toString(),
                 QStringLiteral("Zentrova 2.0"));
        QCOMPARE(browser.currentUrl(), m_dashboard->url(LoginPath));
    }

    void everyListenerGetsTheStatesOfANavigationInOrder()
    {
        WebEngineBrowser browser;
        testing::waitFor(browser.initialize());
        loadLogin(browser);

        // Connected after the login page has completed, so the lists hold the states of the next
        // navigation alone.
        QList<LoadState> first;
        QList<LoadState> second;
        connect(&browser, &Browser::loadStateChanged, this, [&](LoadState state) { first.append(state); });
        connect(&browser, &Browser::loadStateChanged, this, [&](LoadState state) { second.append(state); });
        testing::waitFor(browser.load(m_dashboard->url(QStringLiteral("/sending/app.php"))));
        // Accepted, not loaded: nothing has completed yet when load() returns.
        QVERIFY(!first.contains(LoadState::NavigationCompleted));
        QTRY_VERIFY_WITH_TIMEOUT(first.contains(LoadState::NavigationCompleted), 15000);

        // The whole lists are compared, so a state reported twice or in another order fails the
        // test, for the second listener as for the first.
        const QList<LoadState> expected{LoadState::Loading, LoadState::NavigationCompleted};
        QCOMPARE(first, expected);
        QCOMPARE(second, expected);
    }

    void scriptValueArrivesDecoded_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QVariant>("expected");

        QTest::addRow("text") << QStringLiteral("'OK'") << QVariant(QStringLiteral("OK"));
        // JavaScript numbers are floating point, so the sum is expected as 3.0 and the list's 1
        // below as 1.0.
        QTest::addRow("number") << QStringLiteral("1 + 2") << QVariant(3.0);
        QTest::addRow("boolean") << QStringLiteral("document.getElementById('login') !== null")
                                 << QVariant(true);
        // The round brackets make the braces an object; without them they would open a block of
        // statements.
        QTest::addRow("object") << QStringLiteral("({name: 'a', list: [1, 'b']})")
                                << QVariant(QVariantMap{
                                       {QStringLiteral("name"), QStringLiteral("a")},
                                       {QStringLiteral("list"), QVariantList{1.0, QStringLiteral("b")}}});
        // A script without a value answers with an invalid QVariant, for which the test compares
        // validity alone.
        QTest::addRow("no value") << QStringLiteral("undefined") << QVariant();
        // The login page has no element customFile, so the assignment throws. The script catches
        // this itself, and its message arrives as an ordinary text answer rather than as a
        // Failure.
        QTest::addRow("caught error")
            << QStringLiteral("(function(){try{document.getElementById('customFile').files=null;return'OK';}"
                              "catch(e){return'ERR:'+e.message;}})()")
            << QVariant(QStringLiteral("ERR:Cannot set properties of null (setting 'files')"));
    }

    void scriptValueArrivesDecoded()
    {
        QFETCH(QString, script);
        QFETCH(QVariant, expected);

        WebEngineBrowser browser;
        testing::waitFor(browser.initialize());
        loadLogin(browser);

        const QVariant value = testing::waitFor(browser.executeScript(script));
        QCOMPARE(value.isValid(), expected.isValid());
        if (expected.isValid())
            QCOMPARE(value, expected);
    }

    void disposeMakesLaterCallsDoNothing()
    {
        WebEngineBrowser browser;
        testing::waitFor(browser.initialize());
        testing::waitFor(browser.setUserAgent(QStringLiteral("Zentrova 2.0")));
        loadLogin(browser);
        // Earlier tests' requests are counted too; what matters is that the number stays the same.
        const qsizetype requestsBefore = m_dashboard->requests().size();

        // Started before dispose() and answered by it, so nobody waits for a page that is gone.
        QCoro::Task<QVariant> pending = browser.executeScript(QStringLiteral("'late'"));
        // The test does not go back to the event loop between starting the script and this call,
        // so the engine has had no chance to deliver 'late' first.
        browser.dispose();
        QVERIFY(!testing::waitFor(std::move(pending)).isValid());

        QSignalSpy states(&browser, &Browser::loadStateChanged);
        testing::waitFor(browser.setUserAgent(QStringLiteral("Other")));
        testing::waitFor(browser.load(m_dashboard->url(QStringLiteral("/sending/app.php"))));
        QVERIFY(!testing::waitFor(browser.executeScript(QStringLiteral("'still here'"))).isValid());

        // A load that got through after all would need some time to reach the server or report a
        // state.
        QTest::qWait(1000);
        QCOMPARE(states.count(), 0);
        QCOMPARE(m_dashboard->requests().size(), requestsBefore);
        // The user agent is kept in the profile, which outlives this browser, so a change made
        // after dispose() would show here.
        QCOMPARE(browserProfile()->httpUserAgent(), QStringLiteral("Zentrova 2.0"));
    }

    // The engine drops a script's answer when its document or its renderer goes away; the
    // script's caller learns why instead of waiting for ever.
    void scriptInterruptedByTheEngineFailsWithTheReason_data()
    {
        QTest::addColumn<QString>("interruption");
        QTest::addColumn<QString>("reason");
        QTest::newRow("navigation on the same site")
            << QStringLiteral("same site")
            << QStringLiteral("the page started a new navigation before the script answered");
        QTest::newRow("navigation to another site")
            << QStringLiteral("other site")
            << QStringLiteral("the page started a new navigation before the script answered");
        // Code 9 is the number of SIGKILL, the signal the test sends.
        QTest::newRow("renderer killed")
            << QStringLiteral("kill") << QStringLiteral("the page's renderer was killed (code 9)");
    }

    void scriptInterruptedByTheEngineFailsWithTheReason()
    {
        QFETCH(QString, interruption);
        QFETCH(QString, reason);
        WebEngineBrowser browser;
        testing::waitFor(browser.initialize());
        loadLogin(browser);
        // view() is a container that has no web view inside before initialize(), so the page can
        // be fetched only now.
        auto *page = browser.view()->findChild<QWebEngineView *>()->page();

        // The script keeps its renderer busy for 4 s instead of setting a timer, since with a
        // timer it would have evaluated to its value at once and nothing would be left to
        // interrupt.
        QCoro::Task<QVariant> pending = browser.executeScript(
            QStringLiteral("const end = Date.now() + 4000; while (Date.now() < end) {} 'done'"));
        // Gives the script time to reach the renderer and start, so that the interruption meets it
        // running.
        QTest::qWait(300);
        if (interruption == QLatin1String("kill")) {
            QVERIFY(page->renderProcessPid() > 0);
            QCOMPARE(::kill(static_cast<pid_t>(page->renderProcessPid()), SIGKILL), 0);
        } else {
            const QUrl address =
                interruption == QLatin1String("same site")
                    ? m_dashboard->url(QStringLiteral("/sending/app.php"))
                    : QUrl(QStringLiteral("https://127.0.0.1:%1/sending/app.php").arg(m_dashboard->port()));
            testing::waitFor(browser.load(address));
        }
        // Well before the script itself would have ended.
        try {
            // After a kill, 300 ms above and at most 2500 ms here make 2.8 s, short of the
            // script's 4 s: an answer within the limit can only come from the interruption.
            testing::waitFor(std::move(pending), std::chrono::milliseconds(2500));
            QFAIL("an interrupted script reported success");
        } catch (const Failure &failure) {
            QCOMPARE(failure.text(), reason);
        }
    }

    // Each navigation tells how it ended and whether the program asked for it, right before
    // its NavigationCompleted.
    void navigationsReportHowTheyEnded()
    {
        WebEngineBrowser browser;
        testing::waitFor(browser.initialize());
        QList<NavigationResult> results;
        QList<LoadState> statesAtResult;
        QList<LoadState> states;
        connect(&browser, &Browser::loadStateChanged, this, [&](LoadState state) { states.append(state); });
        connect(&browser, &Browser::navigationFinished, this, [&](const NavigationResult &result) {
            results.append(result);
            // Notes the last state seen when the result arrives. With no state yet the index is
            // -1, for which value() gives None instead of reading outside the list.
            statesAtResult.append(states.value(states.size() - 1, LoadState::None));
        });
        // Waits for the first entry in results, so the list has to be cleared before each further
        // use; an old entry would end the wait at once.
        const auto navigate = [&](const QUrl &address) {
            testing::waitFor(browser.load(address));
            QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty(), 15000);
        };

        navigate(m_dashboard->url(LoginPath));
        QCOMPARE(results.size(), 1);
        QCOMPARE(results[0].url, m_dashboard->url(LoginPath));
        QVERIFY(results[0].succeeded());
        QVERIFY(results[0].requestedByProgram);
        // The wait above ended with the result, not with a state, so NavigationCompleted has to
        // follow the result directly to be in the list here.
        QCOMPARE(states, (QList<LoadState>{LoadState::Loading, LoadState::NavigationCompleted}));
        // Loading was still the last state when the result came, which shows the result's place
        // before NavigationCompleted.
        QCOMPARE(statesAtResult, QList<LoadState>{LoadState::Loading});

        // The user signs in through the page: its form posts and is redirected.
        results.clear();
        testing::waitFor(browser.executeScript(
            QStringLiteral("document.getElementById('user').value = 'alice'; document.forms[0].submit()")));
        QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty(), 15000);
        // The form's post and the redirect count as one navigation, reported with the address it
        // ended at.
        QCOMPARE(results[0].url, m_dashboard->url(QStringLiteral("/sending/app.php")));
        QVERIFY(results[0].succeeded());
        QVERIFY(!results[0].requestedByProgram);

        results.clear();
        navigate(m_dashboard->url(QStringLiteral("/no/such/page")));
        // Here the server answered, so the failure is its HTTP status; the unreachable address
        // below gets no answer, and its failure names the network error.
        QCOMPARE(results[0].failure, QStringLiteral("HTTP status 404"));
        QVERIFY(results[0].requestedByProgram);

        // Nothing listens there.
        results.clear();
        navigate(DemoDashboard::unreachableUrl(QStringLiteral("/sending/app.php")));
        QVERIFY2(results[0].failure.contains(QLatin1String("ERR_CONNECTION_REFUSED")),
                 qPrintable(results[0].failure));
    }

    // A load that replaces a page whose load has not ended yet reports the end of its own
    // navigation, not the replaced page's: the engine tells the replaced page's end late, and
    // then keeps quiet about the new one's.
    void loadReplacingAPageStillLoadingReportsItsOwnEnd()
    {
        HoldingServer server;
        // The picture holds the first page's load open; the page reports when its load ends.
        server.serve(QStringLiteral("/first"),
                     "<img src=\"/picture\"><script>addEventListener('load', function () "
                     "{ fetch('/loaded'); });</script>");
        server.serve(QStringLiteral("/second"), "<p>second</p>");
        // Both paths are held before the first load begins, so neither answer can leave before the
        // test releases it.
        server.hold(QStringLiteral("/picture"));
        server.hold(QStringLiteral("/second"));
        WebEngineBrowser browser;
        testing::waitFor(browser.initialize());
        QList<NavigationResult> results;
        connect(&browser, &Browser::navigationFinished, this,
                [&](const NavigationResult &result) { results.append(result); });

        testing::waitFor(browser.load(server.url(QStringLiteral("/first"))));
        // Once the picture is asked for, the first page has arrived and its load stays open for as
        // long as the answer is held back.
        QTRY_VERIFY_WITH_TIMEOUT(server.requested(QStringLiteral("/picture")), 15000);
        testing::waitFor(browser.load(server.url(QStringLiteral("/second"))));
        // The second page is requested but not answered, so its navigation is under way and cannot
        // have completed.
        QTRY_VERIFY_WITH_TIMEOUT(server.requested(QStringLiteral("/second")), 15000);
        // The first page's load ends, if it still can, before the second page arrives.
        server.release(QStringLiteral("/picture"));
        QTRY_VERIFY_WITH_TIMEOUT(server.requested(QStringLiteral("/loaded")) ||
                                     server.abandoned(QStringLiteral("/picture")),
                                 15000);
        server.release(QStringLiteral("/second"));

        QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty(), 15000);
        // The first result decides: had the replaced page's end been reported, it would stand here
        // with the address /first.
        QCOMPARE(results.first().url, server.url(QStringLiteral("/second")));
        QVERIFY(results.first().succeeded());
        QVERIFY(results.first().requestedByProgram);
        // The page's own text shows that the second page really is in place, not just that its
        // address was reported.
        QCOMPARE(testing::waitFor(browser.inspect(QStringLiteral("document.body.textContent"))),
                 QVariant(QStringLiteral("second")));
    }

    // The page's promise is waited for, however it ends; the engine itself only hands back what
    // a script evaluates to at once.
    void asyncScriptAnswersWhenItsPromiseSettles_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("interruption");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("failure");
        // This promise never settles, so only the interruption can end the wait for it.
        const QString never = QStringLiteral("new Promise(function(){})");
        QTest::newRow("fulfilled later")
            << QStringLiteral(R"js(new Promise(function(r){setTimeout(function(){r("late")},300)}))js")
            << QString() << QVariant(QStringLiteral("late")) << QString();
        // A script whose value is no promise is answered as well.
        QTest::newRow("plain value") << QStringLiteral("6*7") << QString() << QVariant(42) << QString();
        QTest::newRow("rejected") << QStringLiteral(R"js(Promise.reject(new Error("no file")))js")
                                  << QString() << QVariant() << QStringLiteral("the script failed: no file");
        QTest::newRow("navigation") << never << QStringLiteral("navigation") << QVariant()
                                    << QStringLiteral(
                                           "the page started a new navigation before the script answered");
        QTest::newRow("renderer killed") << never << QStringLiteral("kill") << QVariant()
                                         << QStringLiteral("the page's renderer was killed (code 9)");
    }

    void asyncScriptAnswersWhenItsPromiseSettles()
    {
        QFETCH(QString, script);
        QFETCH(QString, interruption);
        QFETCH(QVariant, value);
        QFETCH(QString, failure);
        WebEngineBrowser browser;
        testing::waitFor(browser.initialize());
        loadLogin(browser);
        auto *page = browser.view()->findChild<QWebEngineView *>()->page();

        QCoro::Task<QVariant> pending = browser.executeAsyncScript(script);
        // Shorter than the 300 ms timer of the "fulfilled later" row, so that promise is normally
        // still open when the wait below begins, and the interruptions meet a script that has
        // started.
        QTest::qWait(200);
        if (interruption == QLatin1String("navigation"))
            testing::waitFor(browser.load(m_dashboard->url(QStringLiteral("/sending/app.php"))));
        else if (interruption == QLatin1String("kill"))
            QCOMPARE(::kill(static_cast<pid_t>(page->renderProcessPid()), SIGKILL), 0);
        try {
            const QVariant answer = testing::waitFor(std::move(pending), std::chrono::seconds(20));
            // An answer in a row that expects a failure ends the test here and is shown in the
            // message.
            QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("answered ") + answer.toString()));
            // Compared as text, since the row holds the whole number 42 while a script's number
            // may arrive as floating point; both read "42".
            QCOMPARE(answer.toString(), value.toString());
        } catch (const Failure &thrown) {
            // In a row that expects an answer, failure is empty, so an unexpected Failure shows
            // its text as the difference.
            QCOMPARE(thrown.text(), failure);
        }
        // Nothing of the script stays behind in the page.
        if (interruption.isEmpty()) {
            // Counts the window's properties whose names begin with zentrova. After a navigation
            // or a kill the script's document is gone, so only the uninterrupted rows are checked.
            QCOMPARE(testing::waitFor(browser.executeScript(QStringLiteral(
                         "Object.keys(window).filter(function(k){return k.startsWith('zentrova')}).length"))),
                     QVariant(0));
        }
    }

    // A page whose renderer ends is shown again, but a page that ends every renderer it gets is
    // not reloaded more often than the interval allows.
    void pageComesBackAfterItsRendererEnds()
    {
        // Short, so that the test can watch several reloads: the repeated killing below lasts 4 *
        // 2500 ms = 10 s.
        constexpr std::chrono::milliseconds interval(2500);
        WebEngineBrowser browser(nullptr, interval);
        testing::waitFor(browser.initialize());
        loadLogin(browser);
        auto *page = browser.view()->findChild<QWebEngineView *>()->page();
        const QUrl shown = page->url();
        QList<qint64> loads;
        int completions = 0;
        QElapsedTimer clock;
        clock.start();
        // Connected once the login page has completed, so loads holds reloads only, each with its
        // time since just before the first kill.
        connect(&browser, &Browser::loadStateChanged, this, [&](LoadState state) {
            if (state == LoadState::Loading)
                loads.append(clock.elapsed());
            else if (state == LoadState::NavigationCompleted)
                ++completions;
        });

        // Killed once: the page comes back without waiting for the interval.
        const qint64 killed = page->renderProcessPid();
        QCOMPARE(::kill(static_cast<pid_t>(killed), SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(loads.size(), 1, 5000);
        // A first reload that had waited for the interval would be seen at 2500 ms or later.
        QVERIFY2(loads.first() < interval.count(), qPrintable(QString::number(loads.first())));
        QTRY_COMPARE_WITH_TIMEOUT(completions, 1, 5000);
        // The pid is 0 while the page has no renderer, so both parts are needed to show that a new
        // one runs.
        QVERIFY(page->renderProcessPid() > 0 && page->renderProcessPid() != killed);
        QCOMPARE(testing::waitFor(browser.executeScript(QStringLiteral("location.href"))),
                 QVariant(shown.toString()));

        // Killed whenever it has a renderer, for a while: reloads keep the interval.
        QTimer killer;
        // Remembers the last renderer killed, so that the 10 ms ticks signal each one once and
        // then wait for another pid.
        qint64 lastKilled = killed;
        connect(&killer, &QTimer::timeout, this, [&] {
            const qint64 pid = page->renderProcessPid();
            if (pid > 0 && pid != lastKilled && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0)
                lastKilled = pid;
        });
        killer.start(10);
        // With the interval kept, about one reload fits into each 2.5 s. Together with the one
        // already in loads, that leaves room above the 3 asked for below.
        QTest::qWait(4 * interval.count());
        killer.stop();
        const QList<qint64> reloads = loads;
        QVERIFY2(reloads.size() >= 3, qPrintable(QString::number(reloads.size())));
        // Loads are seen when the engine reports them, a little after they start.
        for (qsizetype next = 1; next < reloads.size(); ++next) {
            // The reporting delay differs from load to load and can make a gap look shorter, so a
            // tenth is allowed for: 2250 ms instead of 2500 ms.
            QVERIFY2(reloads.at(next) - reloads.at(next - 1) >= interval.count() * 9 / 10,
                     qPrintable(QStringLiteral("reloads at %1 and %2 ms")
                                    .arg(reloads.at(next - 1))
                                    .arg(reloads.at(next))));
        }
        // The page keeps its address through all the kills, even if the last one has left it
        // without a renderer.
        QCOMPARE(page->url(), shown);
    }

    void viewShowsThePageOnceInitialised()
    {
        WebEngineBrowser browser;
        QWidget *view = browser.view();
        QVERIFY(view);
        // The container exists before the engine's view does, so it can be placed in a window
        // early; initialize() fills it.
        QCOMPARE(view->findChildren<QWidget *>().size(), 0);
        testing::waitFor(browser.initialize());
        const QList<QWebEngineView *> webViews = view->findChildren<QWebEngineView *>();
        QCOMPARE(webViews.size(), 1);
        // Focus given to the container goes on to the web view, so that typing reaches the page.
        QCOMPARE(view->focusProxy(), webViews.first());
    }
};

// QTEST_MAIN creates a QApplication, which the web view needs as a widget; QTEST_GUILESS_MAIN
// would not provide one.
QTEST_MAIN(TestWebEngineBrowser)
#include "test_webenginebrowser.moc"
