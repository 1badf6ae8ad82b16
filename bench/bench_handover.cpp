// The hand-over of one PDF size in the real browser, against the demo dashboard's sending page:
//
//   program: the program's own hand-over (dashboard/handover.h), from the moment the sending page
//            it loaded has completed its navigation until the hand-over ends, at which point the
//            file field holds the file; the route it took (the script that carries the PDF, or
//            the page fetching it from the program's URL scheme) is reported beside the size;
//   floor:   the same File reaching the same field by the fastest route at hand: the page asks a
//            URL scheme served from this process for the bytes (XMLHttpRequest, as a Blob) and
//            puts them into the field; timed until the page says it holds them.
//
// Both run in the same page, freshly loaded before each run. Memory is the peak resident size of
// the page's renderer process and of this process (which holds the browser's side) during each
// run. A timer probe on the event thread measures its longest stall during each run: the longest
// time between two of its ticks beyond the tick interval. A run that breaks (script error,
// renderer killed, no answer within the limit) is reported as such and ends the size's runs.
//
// Needs a display (tools/xvfb.sh) and QTWEBENGINE_DISABLE_SANDBOX=1 as root.
// Usage: bench_handover <megabytes> [runs] [script|fetch]
// The route is the program's choice for the size unless one is named.
#include "benchsupport.h"
#include "core/diagnosticlog.h"
#include "core/failure.h"
#include "dashboard/browserenvironment.h"
#include "dashboard/handover.h"
#include "dashboard/sendingpage.h"
#include "dashboard/webenginebrowser.h"
#include "support/demodashboard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <limits>

using namespace zentrova;
using namespace zentrova::bench;
using namespace std::chrono_literals;

namespace {

const QByteArray Scheme = "zentrova-bench";
const QString SendingPath = QStringLiteral("/sending/app.php");

// Serves the PDF's file at zentrova-bench://pdf/, read by the engine as it streams it.
class FloorSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    QString pdfPath;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        auto *file = new QFile(pdfPath, job);
        if (!file->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        job->reply("application/pdf", file);
    }
};

// A PDF of exactly the given size whose one stream holds random bytes: every byte value, nothing
// that compresses, as in a scanned page.
QByteArray pdfOfSize(qint64 size)
{
    const QByteArray head("%PDF-1.4\n1 0 obj\n<< /Length 0 >>\nstream\n");
    const QByteArray tail("\nendstream\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n");
    QByteArray pdf(size, Qt::Uninitialized);
    QRandomGenerator random(200);
    random.fillRange(reinterpret_cast<quint32 *>(pdf.data()), pdf.size() / 4);
    std::copy(head.begin(), head.end(), pdf.begin());
    std::copy(tail.begin(), tail.end(), pdf.end() - tail.size());
    return pdf;
}

QString floorScript(qint64 size)
{
    return QStringLiteral(R"js((function(){var x=new XMLHttpRequest();x.open("GET","%1://pdf/");
x.responseType="blob";
x.onload=function(){try{if(x.response.size!==%2)throw new Error("got "+x.response.size+" bytes");
var file=new File([x.response],"document.pdf",{type:"application/pdf"});var dt=new DataTransfer();
dt.items.add(file);document.getElementById("customFile").files=dt.files;
document.getElementById("pdfchooser").style.display="none";
document.getElementById("druckauftrag-badge").style.display="block";
document.title="held "+document.getElementById("customFile").files[0].size;}
catch(e){document.title="failed "+e.message;}};
x.onerror=function(){document.title="failed request";};x.send();})())js")
        .arg(QString::fromLatin1(Scheme))
        .arg(size);
}

const QString HeldSize = QStringLiteral(
    R"js((function(){var f=document.getElementById("customFile").files;return f.length?f[0].size:-1;})())js");

struct Outcome {
    bool ok = false;
    QString failure;
    double milliseconds = 0;
    double stallMilliseconds = 0;
    qint64 rendererPeakKiB = 0;
    qint64 programPeakKiB = 0;
};

// The real browser, noting which route the hand-over took.
class RecordingBrowser : public WebEngineBrowser {
public:
    QString route;

    QCoro::Task<QVariant> executeScript(const QString &script) override
    {
        route = QStringLiteral("script");
        return WebEngineBrowser::executeScript(script);
    }

    QCoro::Task<QVariant> executeAsyncScript(const QString &script) override
    {
        route = QStringLiteral("fetch");
        return WebEngineBrowser::executeAsyncScript(script);
    }

    // Unrecorded, for the benchmark's own questions to the page.
    QCoro::Task<QVariant> ask(const QString &script) { return WebEngineBrowser::executeScript(script); }
};

// The longest time the event thread kept a fine-grained timer waiting beyond its interval.
class StallProbe {
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(Interval);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceTick.nsecsElapsed() / 1e6 - Interval.count());
            m_sinceTick.start();
        });
    }

    void start()
    {
        m_longest = 0;
        m_sinceTick.start();
        m_timer.start();
    }

    double stop()
    {
        m_longest = std::max(m_longest, m_sinceTick.nsecsElapsed() / 1e6 - Interval.count());
        m_timer.stop();
        return std::max(0.0, m_longest);
    }

private:
    static constexpr std::chrono::milliseconds Interval{2};
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    double m_longest = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        qFatal("usage: bench_handover <megabytes> [runs] [script|fetch]");
    const double megabytes = QByteArray(argv[1]).toDouble();
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const qint64 size = qint64(megabytes * 1024 * 1024);
    const QByteArray routeAsked = argc > 3 ? QByteArray(argv[3]) : QByteArray();
    qint64 scriptRouteLimit = ScriptRouteLimit;
    if (routeAsked == "script")
        scriptRouteLimit = std::numeric_limits<qint64>::max();
    else if (routeAsked == "fetch")
        scriptRouteLimit = -1;
    else if (!routeAsked.isEmpty())
        qFatal("unknown route %s", routeAsked.constData());

    QWebEngineUrlScheme scheme(Scheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    registerBrowserSchemes();

    QApplication app(argc, argv);
    testing::DemoDashboard dashboard;
    if (!dashboard.isRunning())
        qFatal("the demo dashboard did not start");
    dashboard.routeBrowsersHere();
    QTemporaryDir root;
    setLogPath(root.filePath(QStringLiteral("app.log")));
    setUpBrowserEnvironment(root.filePath(QStringLiteral("profile")));

    FloorSchemeHandler handler;
    handler.pdfPath = root.filePath(QStringLiteral("job.ps.pdf"));
    {
        QFile pdf(handler.pdfPath);
        const QByteArray content = pdfOfSize(size);
        if (!pdf.open(QIODevice::WriteOnly) || pdf.write(content) != content.size())
            qFatal("cannot write the PDF");
    }
    browserProfile()->installUrlSchemeHandler(Scheme, &handler);

    RecordingBrowser browser;
    await(browser.initialize());
    await(browser.setUserAgent(QStringLiteral("Zentrova 2.0")));
    QWidget *view = browser.view();
    view->resize(1200, 720);
    view->show();
    QWebEnginePage *page = view->findChild<QWebEngineView *>()->page();

    bool rendererGone = false;
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page,
                     [&](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                         rendererGone = true;
                         printNote(
                             QStringLiteral("renderer ended: status %1, code %2").arg(int(status)).arg(code));
                     });

    const auto loadSendingPage = [&] {
        QEventLoop loop;
        bool loaded = false;
        const auto connection =
            QObject::connect(&browser, &Browser::loadStateChanged, &loop, [&](LoadState state) {
                if (state == LoadState::NavigationCompleted) {
                    loaded = true;
                    loop.quit();
                }
            });
        await(browser.load(dashboard.url(SendingPath)));
        QTimer::singleShot(20s, &loop, &QEventLoop::quit);
        if (!loaded)
            loop.exec();
        QObject::disconnect(connection);
        if (!loaded || page->url().path() != SendingPath)
            qFatal("the sending page did not load");
    };

    StallProbe probe;
    const auto startMeasuring = [&] {
        resetPeak(page->renderProcessPid());
        resetPeak(getpid());
        probe.start();
    };
    const auto stopMeasuring = [&](Outcome &outcome) {
        outcome.stallMilliseconds = probe.stop();
        outcome.rendererPeakKiB = statusKiB(page->renderProcessPid(), "VmHWM").value_or(0);
        outcome.programPeakKiB = statusKiB(getpid(), "VmHWM").value_or(0);
    };

    // The program's hand-over, timed from its sending page's completed navigation.
    const auto programRun = [&] {
        Outcome outcome;
        rendererGone = false;
        browser.route.clear();
        QElapsedTimer timer;
        const auto connection =
            QObject::connect(&browser, &Browser::loadStateChanged, &browser, [&](LoadState state) {
                if (state == LoadState::NavigationCompleted && !timer.isValid()) {
                    startMeasuring();
                    timer.start();
                }
            });
        Handover handover(&browser, dashboard.url(SendingPath), dashboard.url(QString()), NavigationWait,
                          scriptRouteLimit);
        const std::optional<HandoverOutcome> ended = await(handover.handOver(handler.pdfPath), 10min);
        outcome.milliseconds = timer.isValid() ? timer.nsecsElapsed() / 1e6 : 0;
        QObject::disconnect(connection);
        if (!timer.isValid())
            qFatal("the sending page did not load");
        stopMeasuring(outcome);
        if (!ended) {
            outcome.failure = QStringLiteral("no answer");
        } else if (!ended->reachedPage()) {
            outcome.failure = ended->failure.value_or(QString());
        } else {
            const qint64 held = await(browser.ask(HeldSize)).value_or(QVariant()).toLongLong();
            outcome.ok = held == size;
            if (!outcome.ok)
                outcome.failure = QStringLiteral("the field holds %1 bytes").arg(held);
        }
        return outcome;
    };

    const auto floorRun = [&] {
        Outcome outcome;
        loadSendingPage();
        QEventLoop loop;
        QString title;
        const auto connection =
            QObject::connect(page, &QWebEnginePage::titleChanged, &loop, [&](const QString &t) {
                if (t.startsWith(QLatin1String("held ")) || t.startsWith(QLatin1String("failed "))) {
                    title = t;
                    loop.quit();
                }
            });
        const auto gone =
            QObject::connect(page, &QWebEnginePage::renderProcessTerminated, &loop, &QEventLoop::quit);
        startMeasuring();
        QElapsedTimer timer;
        timer.start();
        page->runJavaScript(floorScript(size));
        QTimer::singleShot(10min, &loop, &QEventLoop::quit);
        loop.exec();
        outcome.milliseconds = timer.nsecsElapsed() / 1e6;
        stopMeasuring(outcome);
        QObject::disconnect(connection);
        QObject::disconnect(gone);
        outcome.ok = title == QStringLiteral("held %1").arg(size);
        if (!outcome.ok)
            outcome.failure = rendererGone      ? QStringLiteral("renderer killed")
                              : title.isEmpty() ? QStringLiteral("no answer")
                                                : title;
        return outcome;
    };

    // What the script route costs before the page sees anything: reading the PDF and forming the
    // script, on the event thread.
    const auto encodeMilliseconds = [&] {
        QElapsedTimer timer;
        timer.start();
        QFile file(handler.pdfPath);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read the PDF");
        const QString script = handoverScript(file.readAll().toBase64());
        return timer.nsecsElapsed() / 1e6;
    };

    std::vector<double> program, floor, programRenderer, floorRenderer, programSelf, floorSelf, programStall,
        floorStall;
    QString failure;
    QString route;
    // All floor runs first: the script route leaves garbage in the renderer that would count
    // towards the floor's peak.
    for (int run = 0; run < runs; ++run) {
        const Outcome viaFloor = floorRun();
        if (!viaFloor.ok)
            qFatal("the floor route failed: %s", qPrintable(viaFloor.failure));
        floor.push_back(viaFloor.milliseconds);
        floorRenderer.push_back(viaFloor.rendererPeakKiB / 1024.0);
        floorSelf.push_back(viaFloor.programPeakKiB / 1024.0);
        floorStall.push_back(viaFloor.stallMilliseconds);
    }
    for (int run = 0; run < runs; ++run) {
        const Outcome viaProgram = programRun();
        route = browser.route;
        if (!viaProgram.ok) {
            failure = QStringLiteral("%1 after %2 s")
                          .arg(viaProgram.failure)
                          .arg(viaProgram.milliseconds / 1000, 0, 'f', 0);
            break;
        }
        program.push_back(viaProgram.milliseconds);
        programRenderer.push_back(viaProgram.rendererPeakKiB / 1024.0);
        programSelf.push_back(viaProgram.programPeakKiB / 1024.0);
        programStall.push_back(viaProgram.stallMilliseconds);
    }

    const QString sizeText = QStringLiteral("%1 MB").arg(megabytes);
    const QString routeText = QStringLiteral(" (%1)").arg(route);
    const auto ms = [](double value) {
        return QString::number(value, 'f', value < 10 ? 2 : 0) + QStringLiteral(" ms");
    };
    const auto mb = [](double value) { return QString::number(value, 'f', 0) + QStringLiteral(" MB"); };
    if (!failure.isEmpty()) {
        printRow(QStringLiteral("handover until held") + routeText, sizeText,
                 QStringLiteral("BROKE: ") + failure, ms(median(floor)), QStringLiteral("-"));
        return 0;
    }
    if (route == QLatin1String("script"))
        printRow(QStringLiteral("handover read+encode (script)"), sizeText, ms(encodeMilliseconds()),
                 QStringLiteral("-"), QStringLiteral("-"));
    printRow(QStringLiteral("handover until held") + routeText, sizeText, ms(median(program)),
             ms(median(floor)), ratioText(median(program), median(floor)));
    printRow(QStringLiteral("handover longest stall") + routeText, sizeText,
             ms(*std::max_element(programStall.begin(), programStall.end())),
             ms(*std::max_element(floorStall.begin(), floorStall.end())), QStringLiteral("-"));
    printRow(QStringLiteral("handover renderer peak") + routeText, sizeText, mb(median(programRenderer)),
             mb(median(floorRenderer)), ratioText(median(programRenderer), median(floorRenderer)));
    printRow(QStringLiteral("handover program peak") + routeText, sizeText, mb(median(programSelf)),
             mb(median(floorSelf)), ratioText(median(programSelf), median(floorSelf)));
    return 0;
}
