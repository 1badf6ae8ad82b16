/*
 * Runs the hand-over of a PDF against a demo dashboard in a real WebEngine browser and checks it
 * from several sides: what the scripts returned, what the log says, what the page shows and what
 * the dashboard received. One dashboard and one browser serve the whole run, so init() puts the
 * dashboard's settings back and notes how many uploads and requests there already are. A test
 * writes a PDF, passes its path through handOver() and compares results and log before it asks the
 * page anything, because those questions are recorded in the same lists. Pressing the page's own
 * Send then proves the bytes by their SHA-256.
 */
#include "core/diagnosticlog.h"
#include "core/failure.h"
#include "dashboard/browserenvironment.h"
#include "dashboard/handover.h"
#include "dashboard/sendingpage.h"
#include "dashboard/webenginebrowser.h"
#include "support/demodashboard.h"
#include "support/loggedmessages.h"
#include "support/waitfor.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

#include <signal.h>

using namespace zentrova;
using namespace std::chrono_literals;
using testing::DemoDashboard;
using testing::loggedMessages;

namespace {

const QString SendingPath = QStringLiteral("/sending/app.php");
const QString LoginPath = QStringLiteral("/login/app.php");
// Three bytes are one full base64 group, hence 4 characters.
const QString Injecting3Bytes = QStringLiteral("Injecting PDF (3 bytes, base64 4 chars)");

// The real browser, keeping what each script returned: the hand-over itself never reads it.
class RecordingBrowser : public WebEngineBrowser {
public:
    // Filled only when a script returns: one that ends in an exception leaves no entry here,
    // though its route is in the list below.
    QVariantList scriptResults;

    // Noted before the script starts, so a route that fails is listed too.
    QStringList routes;
    // Set by a test: the renderer is killed as soon as the fetch route has started.
    bool killRendererOnFetch = false;

    // The qualified call reaches the real browser; an unqualified one would come back here without
    // end. An exception from the co_await goes on to the caller and skips the append.
    QCoro::Task<QVariant> executeScript(const QString &script) override
    {
        routes.append(QStringLiteral("script"));
        const QVariant result = co_await WebEngineBrowser::executeScript(script);
        scriptResults.append(result);
        co_return result;
    }

    QCoro::Task<QVariant> executeAsyncScript(const QString &script) override
    {
        routes.append(QStringLiteral("fetch"));
        // A QCoro task runs as soon as it is called, up to its first suspension, so the script is
        // already under way when the kill below comes. Awaiting it only afterwards lets the
        // hand-over see how the killed renderer ends it.
        QCoro::Task<QVariant> running = WebEngineBrowser::executeAsyncScript(script);
        if (killRendererOnFetch)
            ::kill(static_cast<pid_t>(page()->renderProcessPid()), SIGKILL);
        const QVariant result = co_await std::move(running);
        scriptResults.append(result);
        co_return result;
    }

    // The browser's own questions to the page, not recorded.
    QVariant ask(const QString &script) { return testing::waitFor(WebEngineBrowser::executeScript(script)); }
    // The qualified call goes past the override above, so neither the lists nor the kill switch
    // are touched.
    QVariant askAsync(const QString &script)
    {
        return testing::waitFor(WebEngineBrowser::executeAsyncScript(script), 20s);
    }

    // Looked up on each call; it relies on a QWebEngineView lying somewhere beneath view().
    QWebEnginePage *page() { return view()->findChild<QWebEngineView *>()->page(); }
};

// A PDF of the given size whose one stream holds random bytes (every byte value, nothing that
// compresses), written in pieces so the test never holds it whole; returns its SHA-256.
QString writeRandomPdf(const QString &path, qint64 size)
{
    // The head is 40 bytes and the tail 50, so a file of 1000 bytes gets 910 bytes of stream
    // between them. A size of 3 gives just the first bytes of the head, "%PD".
    const QByteArray head("%PDF-1.4\n1 0 obj\n<< /Length 0 >>\nstream\n");
    const QByteArray tail("\nendstream\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QRandomGenerator random(size);
    // Hashing and writing go through one place, so the hash covers what was handed to the file, in
    // the same order. A short write gives false, and the function then returns an empty string
    // instead of a hash.
    const auto put = [&](const QByteArray &bytes) {
        hash.addData(bytes);
        return file.write(bytes) == bytes.size();
    };
    if (size < head.size() + tail.size())
        return put(head.left(size)) ? QString::fromLatin1(hash.result().toHex()) : QString();
    qint64 left = size - head.size() - tail.size();
    bool written = put(head);
    QByteArray piece;
    while (written && left > 0) {
        piece.resize(std::min<qint64>(left, 1 << 20));
        // fillRange() counts 32-bit words, hence the division: a full piece of 1 MiB is 262144
        // words. The hash is taken from the piece as it is written, so it fits whatever the last
        // bytes are when the length is no multiple of 4.
        random.fillRange(reinterpret_cast<quint32 *>(piece.data()), piece.size() / 4);
        written = put(piece);
        left -= piece.size();
    }
    if (!written || !put(tail))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

// This process's resident size now and at its peak since resetPeak(), in KiB.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon ends the name, so a field is not mistaken for a longer one that begins the same
    // way.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line such as "VmRSS:   123456 kB" gives 123456: the part after the colon, trimmed, up
        // to the next space. A field that is not found gives -1, as does a status file that cannot
        // be opened.
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Writing 5 to clear_refs makes Linux set the peak (VmHWM) back to the current resident size.
// Without it the peak of an earlier, larger row would count for the later ones.
bool resetPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// The log line expected for a PDF of this size. The length is computed without encoding anything:
// base64 turns each started group of 3 bytes into 4 characters, so 1000 bytes are 334 groups and
// 1336 characters.
QString injecting(qint64 size)
{
    return QStringLiteral("Injecting PDF (%1 bytes, base64 %2 chars)").arg(size).arg((size + 2) / 3 * 4);
}

// A one-page PDF showing a photo-sized image of random pixels: a few megabytes that do not
// compress and that hold every byte value.
QByteArray multiMegabytePdf()
{
    constexpr int width = 1024;
    constexpr int height = 1000;
    // 1024 x 1000 pixels of 3 bytes are 3,072,000 bytes, which alone passes the 3,000,000 that
    // pdfArrivesByteForByte() asks for.
    QByteArray pixels(width * height * 3, Qt::Uninitialized);
    // A fixed seed, so the same PDF is built in each run.
    QRandomGenerator random(20240305);
    for (char &byte : pixels)
        byte = char(random.bounded(256));

    QByteArray pdf("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    QList<qsizetype> offsets;
    // The offset is noted before the object is appended, and the length of the list is then its
    // number, counting from 1. The order of the calls below therefore decides which object a
    // reference such as "5 0 R" means.
    const auto object = [&](const QByteArray &body) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    const QByteArray content("q 612 0 0 598 0 97 cm /Im1 Do Q");
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
           " /Resources << /XObject << /Im1 5 0 R >> >> >>");
    object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    object("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(width) + " /Height " +
           QByteArray::number(height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
           QByteArray::number(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream");
    // Taken before the table is appended, since startxref has to point at the table's first byte.
    const qsizetype xref = pdf.size();
    // The table counts one entry more than there are objects, for the free entry 0: five objects
    // make "0 6".
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    // A cross-reference entry is exactly 20 bytes, so the offset is padded to 10 digits and the
    // blank before the line end has to stay. The first object starts at 15 and gives "0000000015
    // 00000 n ".
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QString sha256(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

} // namespace

// QTest calls initTestCase() once and init() before each test and each data row. The slots ending
// in _data only supply rows to the test of the same name.
class TestHandoverWebEngine : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<DemoDashboard> m_dashboard;
    QTemporaryDir m_dir;
    // Declared after the dashboard and the directory, so it is destroyed before them, while the
    // profile's directory still exists.
    std::unique_ptr<RecordingBrowser> m_browser;
    // Set by the connection made in initTestCase() and never cleared by it: whoever waits for a
    // load must clear it before starting that load, or an earlier one ends the wait at once.
    bool m_navigationCompleted = false;
    // The dashboard's record spans the whole run; each test looks at what came after its start.
    qsizetype m_earlierUploads = 0;
    qsizetype m_earlierSendingRequests = 0;

    // Returns an empty path when the file could not be written whole. An existing file of that
    // name is replaced, and the file is closed on return, before the path is used.
    QString writePdf(const QString &name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            return {};
        return path;
    }

    // Hands over as the program does, against the demo dashboard's sending page and origin, and
    // returns why the PDF did not reach the page (none when it did).
    std::optional<QString> handOver(const QString &pdfPath, std::chrono::milliseconds wait = NavigationWait,
                                    const QString &sendingPath = SendingPath)
    {
        // Each call makes a new Handover on the shared browser, so the page left by an earlier
        // hand-over is still showing when the next one starts.
        Handover handover(m_browser.get(), m_dashboard->url(sendingPath), m_dashboard->url(QString()), wait);
        return testing::waitFor(handover.handOver(pdfPath)).failure;
    }

    // What was uploaded since init(): with 4 uploads before the test and 5 now, the list holds the
    // fifth alone.
    QList<QJsonObject> newUploads() { return m_dashboard->uploads().mid(m_earlierUploads); }

    // Presses the sending page's own send button, which posts the form with what the file field
    // holds, and returns what the dashboard received once the page it answers with has loaded:
    // a later load must not meet the end of this navigation.
    QJsonObject send()
    {
        // Cleared before the click, as the load of the sending page has already set it.
        m_navigationCompleted = false;
        inPage(QStringLiteral(R"js(document.getElementById("send").click())js"));
        // The completed load, the address of the answer and the arrived upload must all be there.
        // The time allowed also has to suffice for the 200 MiB row. On a timeout the empty object
        // makes the callers' comparisons fail.
        if (!QTest::qWaitFor(
                [this] {
                    return m_navigationCompleted &&
                           m_browser->currentUrl().path() == QLatin1String("/sending/upload") &&
                           !newUploads().isEmpty();
                },
                60000))
            return {};
        // The first upload since init(), so a test that sent twice would get its first one again.
        return newUploads().first();
    }

    // Nothing when the page was being replaced meanwhile, so that a caller can ask again.
    QVariant inPage(const QString &script)
    {
        // This goes through the recording override: a test has to compare scriptResults and routes
        // before it calls pageState() or send().
        try {
            return testing::waitFor(m_browser->executeScript(script));
        } catch (const Failure &) {
            return {};
        }
    }

    // What the sending page shows of the hand-over.
    QVariantMap pageState()
    {
        // The file's name, type and size are copied into plain objects, which turn into variant
        // maps. "missing" keeps an absent element apart from a hidden one, whose computed display
        // is "none", and an absent file field gives an empty list.
        return inPage(QStringLiteral(R"js((function(){
            var input = document.getElementById("customFile");
            var chooser = document.getElementById("pdfchooser");
            var badge = document.getElementById("druckauftrag-badge");
            var files = input ? Array.from(input.files) : [];
            return {
                files: files.map(function(f){ return {name: f.name, type: f.type, size: f.size}; }),
                chooser: chooser ? getComputedStyle(chooser).display : "missing",
                badge: badge ? getComputedStyle(badge).display : "missing"
            };
        })())js"))
            .toMap();
    }

    // The page holds exactly the PDF as "document.pdf", shows the badge instead of the chooser,
    // and its own Send delivers those bytes to the dashboard.
    void pageHoldsAndSends(qint64 size, const QString &hash)
    {
        const QVariantMap state = pageState();
        const QVariantList files = state.value(QStringLiteral("files")).toList();
        // Must stay ahead of first(), which needs a list that is not empty. A QCOMPARE that fails
        // here leaves only this helper: the test is marked as failed, but its caller goes on.
        QCOMPARE(files.size(), 1);
        const QVariantMap file = files.first().toMap();
        QCOMPARE(file.value(QStringLiteral("name")).toString(), QStringLiteral("document.pdf"));
        QCOMPARE(file.value(QStringLiteral("type")).toString(), QStringLiteral("application/pdf"));
        QCOMPARE(file.value(QStringLiteral("size")).toLongLong(), size);
        QCOMPARE(state.value(QStringLiteral("chooser")).toString(), QStringLiteral("none"));
        QCOMPARE(state.value(QStringLiteral("badge")).toString(), QStringLiteral("block"));

        // The page's state had to be read first, because sending navigates away from it.
        const QJsonObject upload = send();
        QCOMPARE(upload.value(QStringLiteral("name")).toString(), QStringLiteral("document.pdf"));
        QCOMPARE(upload.value(QStringLiteral("type")).toString(), QStringLiteral("application/pdf"));
        QCOMPARE(upload.value(QStringLiteral("size")).toInteger(), size);
        QCOMPARE(upload.value(QStringLiteral("sha256")).toString(), hash);
        // The dashboard's copy of a large PDF would only fill the disk.
        QFile::remove(upload.value(QStringLiteral("stored")).toString());
    }

    // Needs m_navigationCompleted cleared before the load was started.
    void waitForNavigation() { QTRY_VERIFY_WITH_TIMEOUT(m_navigationCompleted, 20000); }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<LoadState>();
        m_dashboard = DemoDashboard::startForBrowsers();
        QVERIFY(m_dashboard);
        QVERIFY(m_dir.isValid());
        // The profile's path lies in the temporary directory, so it is a new one in each run.
        setUpBrowserEnvironment(m_dir.filePath(QStringLiteral("profile")));
        m_browser = std::make_unique<RecordingBrowser>();
        testing::waitFor(m_browser->initialize());
        testing::waitFor(m_browser->setUserAgent(UserAgent));
        // Connected once for the whole run; the tests only clear the flag.
        connect(m_browser.get(), &Browser::loadStateChanged, this, [this](LoadState state) {
            if (state == LoadState::NavigationCompleted)
                m_navigationCompleted = true;
        });
    }

    void init()
    {
        // With the old log gone, a test can compare the whole list of messages instead of
        // searching it.
        QFile::remove(m_dir.filePath(QStringLiteral("app.log")));
        setLogPath(m_dir.filePath(QStringLiteral("app.log")));
        // Undoes what the tests set through control(): they change the redirect, the omitted
        // elements and the delay, and leave them so. A new setting used by a test belongs in here
        // too.
        QJsonObject reset{{QStringLiteral("reset"), true},
                          {QStringLiteral("redirect_sending"), QJsonValue()},
                          {QStringLiteral("omit"), QJsonArray()},
                          {QStringLiteral("delays"), QJsonObject{{SendingPath, 0}}}};
        QVERIFY(m_dashboard->control(reset));
        m_browser->scriptResults.clear();
        m_browser->routes.clear();
        m_navigationCompleted = false;
        m_earlierUploads = m_dashboard->uploads().size();
        m_earlierSendingRequests = m_dashboard->requestsFor(SendingPath).size();
    }

    void pdfArrivesByteForByte()
    {
        const QByteArray pdf = multiMegabytePdf();
        QVERIFY(pdf.size() > 3'000'000);
        const QString path = writePdf(QStringLiteral("job.ps.pdf"), pdf);
        QVERIFY(!path.isEmpty());

        QCOMPARE(handOver(path), std::nullopt);

        // The base64 length comes from a real encoding here, not from the formula in injecting().
        QCOMPARE(loggedMessages(), QStringList{QStringLiteral("Injecting PDF (%1 bytes, base64 %2 chars)")
                                                   .arg(pdf.size())
                                                   .arg(pdf.toBase64().size())});
        QCOMPARE(m_browser->scriptResults, QVariantList{QStringLiteral("OK")});
        // One request more than before: the hand-over loads the sending page exactly once.
        QCOMPARE(m_dashboard->requestsFor(SendingPath).size(), m_earlierSendingRequests + 1);
        pageHoldsAndSends(pdf.size(), sha256(pdf));
        // The hand-over leaves the PDF on disk.
        QVERIFY(QFile::exists(path));
    }

    void secondHandoverReplacesTheFirst()
    {
        const QString first = writePdf(QStringLiteral("first.pdf"), QByteArray("%PDF-first\n"));
        const QString second = writePdf(QStringLiteral("second.pdf"), QByteArray("%PD"));
        QCOMPARE(handOver(first), std::nullopt);
        QCOMPARE(handOver(second), std::nullopt);

        QCOMPARE(m_browser->scriptResults, (QVariantList{QStringLiteral("OK"), QStringLiteral("OK")}));
        QCOMPARE(loggedMessages().last(), Injecting3Bytes);
        QCOMPARE(send().value(QStringLiteral("sha256")).toString(), sha256(QByteArray("%PD")));
        // No hand-over sends by itself: two of them and one press of Send make a single upload.
        QCOMPARE(newUploads().size(), 1);
    }

    // Every size reaches the page whole, small ones in the script, large ones fetched by the
    // page; the log reads the same either way, and the program's memory does not grow with the
    // PDF on the fetch route.
    void pdfOfEverySizeArrives_data()
    {
        // The limit itself still belongs to the script route, so the rows on both sides of it
        // catch a comparison that is off by one.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("route");
        constexpr qint64 MiB = 1024 * 1024;
        QTest::newRow("3 bytes") << qint64(3) << QStringLiteral("script");
        QTest::newRow("a byte below the script route's limit")
            << ScriptRouteLimit - 1 << QStringLiteral("script");
        QTest::newRow("1 MiB, the script route's limit") << ScriptRouteLimit << QStringLiteral("script");
        QTest::newRow("a byte above it") << ScriptRouteLimit + 1 << QStringLiteral("fetch");
        QTest::newRow("50 MiB") << 50 * MiB << QStringLiteral("fetch");
        QTest::newRow("200 MiB") << 200 * MiB << QStringLiteral("fetch");
    }

    void pdfOfEverySizeArrives()
    {
        QFETCH(qint64, size);
        QFETCH(QString, route);
        const QString path = m_dir.filePath(QStringLiteral("job.ps.pdf"));
        const QString hash = writeRandomPdf(path, size);
        QVERIFY(!hash.isEmpty());

        // The order matters: reset the peak, read the current size, hand over, read the peak. From
        // 200000 KiB before and a peak of 230000 KiB the growth is 30000 KiB. Only this process is
        // measured, not the renderer.
        QVERIFY(resetPeak());
        const qint64 residentBefore = statusKiB("VmRSS");
        const std::optional<QString> failure = handOver(path);
        const qint64 growthKiB = statusKiB("VmHWM") - residentBefore;
        qInfo("%s: the program's resident size grew by %lld KiB", QTest::currentDataTag(), growthKiB);

        QCOMPARE(failure, std::nullopt);
        QCOMPARE(m_browser->routes, QStringList{route});
        QCOMPARE(m_browser->scriptResults, QVariantList{QStringLiteral("OK")});
        QCOMPARE(loggedMessages(), QStringList{injecting(size)});
        // The bound is 64 MiB. The 200 MiB PDF held once would break it, and so would the base64
        // text of the 50 MiB one, at about 67 MiB.
        if (route == QLatin1String("fetch"))
            QVERIFY2(growthKiB < 64 * 1024, qPrintable(QString::number(growthKiB)));
        pageHoldsAndSends(size, hash);
        QFile::remove(path);
    }

    void pageWithoutFileFieldFails_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("script route") << qint64(3);
        QTest::newRow("fetch route") << ScriptRouteLimit + 1;
    }

    void pageWithoutFileFieldFails()
    {
        QFETCH(qint64, size);
        QVERIFY(m_dashboard->control(
            QJsonObject{{QStringLiteral("omit"), QJsonArray{QStringLiteral("customFile")}}}));
        const QString path = m_dir.filePath(QStringLiteral("job.pdf"));
        QVERIFY(!writeRandomPdf(path, size).isEmpty());

        // The words after "ERR:" are the JavaScript engine's own for setting a property of null,
        // so an engine that phrases this differently fails the test with the hand-over unchanged.
        // Both routes must return the same answer.
        const QString answer = QStringLiteral("ERR:Cannot set properties of null (setting 'files')");
        QCOMPARE(handOver(path), answer);

        QCOMPARE(m_browser->scriptResults, QVariantList{answer});
        QCOMPARE(loggedMessages(),
                 (QStringList{injecting(size), QStringLiteral("JS injection failed: ") + answer}));
        // The script stopped at the missing field: the chooser and the badge are as they were.
        const QVariantMap state = pageState();
        QCOMPARE(state.value(QStringLiteral("chooser")).toString(), QStringLiteral("block"));
        QCOMPARE(state.value(QStringLiteral("badge")).toString(), QStringLiteral("none"));
    }

    void slowPageTimesOutAndScriptStillRuns()
    {
        // The sending page of an earlier hand-over is still showing when the wait runs out.
        const QString path = writePdf(QStringLiteral("job.pdf"), QByteArray("%PD"));
        // Only puts the sending page on show, which is why the delay is set after it.
        handOver(path);
        QVERIFY(m_dashboard->control(QJsonObject{{QStringLiteral("delays"), QJsonObject{{SendingPath, 4}}}}));
        // Drops the log and the result of the first hand-over, so the comparisons below see the
        // second alone.
        QFile::remove(logPath());
        m_browser->scriptResults.clear();
        m_navigationCompleted = false;

        // A timeout is logged but is no failure: the script goes into the page still showing,
        // which is on the dashboard's origin.
        QCOMPARE(handOver(path, 1s), std::nullopt);

        QCOMPARE(loggedMessages(),
                 (QStringList{QStringLiteral("Navigation to sending page timed out"), Injecting3Bytes}));
        QCOMPARE(m_browser->scriptResults.size(), 1);
        // The delayed page has not arrived yet, so the script did run in the old one.
        QVERIFY(!m_navigationCompleted);
        // Let the slow page arrive before the next test.
        waitForNavigation();
    }

    // An address serves its file once, to the origin it was offered to, and nothing else.
    void addressServesOnlyTheFirstRequestOfItsOrigin()
    {
        const QString path = m_dir.filePath(QStringLiteral("job.pdf"));
        QVERIFY(!writeRandomPdf(path, 1000).isEmpty());
        const QUrl dashboard = m_dashboard->url(QString());
        // The same server under its numeric address: another host makes another origin.
        const QUrl elsewhere(QStringLiteral("https://127.0.0.1:%1").arg(m_dashboard->port()));
        // Turns either outcome into text that can be compared: "got" with the number of bytes
        // received, or the text of the Failure.
        const auto fetched = [this](const QUrl &address) {
            try {
                return m_browser
                    ->askAsync(QStringLiteral(R"js(new Promise(function(resolve,reject){)js"
                                              R"js(var x=new XMLHttpRequest();x.open("GET","%1");)js"
                                              R"js(x.responseType="blob";)js"
                                              R"js(x.onload=function(){resolve("got "+x.response.size);};)js"
                                              R"js(x.onerror=function(){reject(new Error("refused"));};)js"
                                              R"js(x.send();}))js")
                                   .arg(address.toString()))
                    .toString();
            } catch (const Failure &failure) {
                return failure.text();
            }
        };
        const QString refused = QStringLiteral("the script failed: refused");
        const auto show = [this](const QUrl &page) {
            m_navigationCompleted = false;
            testing::waitFor(m_browser->load(page));
            waitForNavigation();
        };

        show(m_dashboard->url(SendingPath));
        // Two offers of the same file must give two addresses, so that using up the first leaves
        // the second as it was.
        const QUrl first = m_browser->offerFile(path, dashboard);
        const QUrl second = m_browser->offerFile(path, dashboard);
        QVERIFY(first != second);
        QVERIFY2(QRegularExpression(QStringLiteral("^zentrova-pdf://pdf/[0-9a-f]{32}$"))
                     .match(first.toString())
                     .hasMatch(),
                 qPrintable(first.toString()));
        QCOMPARE(fetched(first), QStringLiteral("got 1000"));
        QCOMPARE(fetched(first), refused);
        // Right in form but never offered.
        QUrl neverGiven = first;
        neverGiven.setPath(QStringLiteral("/0123456789abcdef0123456789abcdef"));
        QCOMPARE(fetched(neverGiven), refused);
        // Withdrawn before its first request, so the refusal cannot come from the address having
        // been used.
        m_browser->withdrawFile(second);
        QCOMPARE(fetched(second), refused);

        // The other origin is served what is offered to it, so only the origin check refuses it
        // the dashboard's address, which its request uses up.
        show(QUrl(elsewhere.toString() + LoginPath));
        QCOMPARE(fetched(m_browser->offerFile(path, elsewhere)), QStringLiteral("got 1000"));
        const QUrl dashboards = m_browser->offerFile(path, dashboard);
        QCOMPARE(fetched(dashboards), refused);
        show(m_dashboard->url(SendingPath));
        QCOMPARE(fetched(dashboards), refused);
    }

    // A renderer that ends during a large hand-over fails it with the reason, and the sending
    // page comes back by itself.
    void rendererKilledDuringLargeHandover()
    {
        // Well above the script route's limit, since the kill switch works only on the fetch
        // route.
        const qint64 size = 50 * 1024 * 1024;
        const QString path = m_dir.filePath(QStringLiteral("job.ps.pdf"));
        QVERIFY(!writeRandomPdf(path, size).isEmpty());
        m_browser->killRendererOnFetch = true;
        const qint64 killed = m_browser->page()->renderProcessPid();
        // Made before the hand-over, so that its own load is counted as well.
        QSignalSpy navigations(m_browser.get(), &Browser::navigationFinished);

        const std::optional<QString> failure = handOver(path);
        // Switched off before any comparison can leave the test: init() does not reset it, and
        // later tests use the same browser.
        m_browser->killRendererOnFetch = false;
        QFile::remove(path);

        // 9 is the number of SIGKILL.
        const QString killed9 = QStringLiteral("the page's renderer was killed (code 9)");
        QCOMPARE(failure, killed9);
        QCOMPARE(loggedMessages(),
                 (QStringList{injecting(size), QStringLiteral("JS injection failed: ") + killed9}));
        // The hand-over's own load of the sending page, then the reload by itself.
        QTRY_COMPARE_WITH_TIMEOUT(navigations.size(), 2, 5000);
        const auto reload = navigations.last().first().value<NavigationResult>();
        QCOMPARE(reload.url, m_dashboard->url(SendingPath));
        QCOMPARE(reload.failure, QString());
        // The process id is 0 while a page has no renderer, so being different from the old one
        // would not be enough.
        QVERIFY(m_browser->page()->renderProcessPid() > 0);
        QVERIFY(m_browser->page()->renderProcessPid() != killed);
        QCOMPARE(m_dashboard->requestsFor(SendingPath).size(), m_earlierSendingRequests + 2);
        // The reloaded page is a fresh one, with the chooser showing again.
        QCOMPARE(pageState().value(QStringLiteral("chooser")).toString(), QStringLiteral("block"));
    }

    void otherOriginGetsNoScript()
    {
        // Somewhere that loads for real but is not the dashboard: the same server by its address.
        const QString elsewhere = QStringLiteral("https://127.0.0.1:%1").arg(m_dashboard->port());
        QVERIFY(
            m_dashboard->control(QJsonObject{{QStringLiteral("redirect_sending"), elsewhere + LoginPath}}));
        const QString path = writePdf(QStringLiteral("job.pdf"), QByteArray("%PD"));

        // True when there is a failure: an empty optional would mean that the PDF had reached the
        // page.
        QVERIFY(handOver(path));

        QCOMPARE(m_browser->currentUrl(), QUrl(elsewhere + LoginPath));
        QVERIFY(m_browser->scriptResults.isEmpty());
        // The "Injecting" line is logged before the origin is checked, so it appears although no
        // script ran.
        QCOMPARE(loggedMessages(),
                 (QStringList{Injecting3Bytes,
                              QStringLiteral("JS injection failed: the page's origin %1 is not the "
                                             "dashboard's origin https://%2")
                                  .arg(elsewhere, m_dashboard->host())}));
    }

    // The error page of a sending page that did not load is on no origin; the failure says why.
    void failedLoadGetsNoScript_data()
    {
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<QString>("sendingPath");
        QTest::addColumn<QString>("reason");
        // An empty redirect leaves the dashboard as init() set it, and the path itself does not
        // exist there. The other row asks for the real path and is redirected to where no server
        // answers.
        QTest::addRow("error status")
            << QString() << QStringLiteral("/no/such/page") << QStringLiteral("HTTP status 404");
        QTest::addRow("no server") << DemoDashboard::unreachableUrl(SendingPath).toString() << SendingPath
                                   << QStringLiteral("ERR_CONNECTION_REFUSED");
    }

    void failedLoadGetsNoScript()
    {
        QFETCH(QString, redirect);
        QFETCH(QString, sendingPath);
        QFETCH(QString, reason);
        if (!redirect.isEmpty())
            QVERIFY(m_dashboard->control(QJsonObject{{QStringLiteral("redirect_sending"), redirect}}));
        const QString path = writePdf(QStringLiteral("job.pdf"), QByteArray("%PD"));

        const std::optional<QString> failure = handOver(path, NavigationWait, sendingPath);

        QVERIFY(failure);
        // The start is fixed, while the rest is only searched for the reason, so other details in
        // the message do not matter.
        QVERIFY2(failure->startsWith(QStringLiteral("the sending page did not load: ")) &&
                     failure->contains(reason),
                 qPrintable(*failure));
        QVERIFY(m_browser->scriptResults.isEmpty());
        // Unlike with a wrong origin there is no "Injecting" line: the hand-over ends at the
        // failed load, before it gets that far.
        QCOMPARE(loggedMessages(), QStringList{QStringLiteral("JS injection failed: ") + *failure});
    }
};

// Q_OBJECT stands in a .cpp file here, so the generated .moc has to be included at the end, after
// the class.
QTEST_MAIN(TestHandoverWebEngine)
#include "test_handover_webengine.moc"
