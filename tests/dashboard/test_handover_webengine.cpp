#include "core/diagnosticlog.h"
#include "dashboard/browserenvironment.h"
#include "dashboard/handover.h"
#include "dashboard/handoverscript.h"
#include "dashboard/webenginebrowser.h"
#include "support/demodashboard.h"
#include "support/loggedmessages.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zentrova;
using namespace std::chrono_literals;
using testing::DemoDashboard;
using testing::loggedMessages;

namespace {

const QString SendingPath = QStringLiteral("/sending/app.php");
const QString LoginPath = QStringLiteral("/login/app.php");
const QString Injecting3Bytes = QStringLiteral("Injecting PDF (3 bytes, base64 4 chars)");

// The real browser, keeping what each script returned: the hand-over itself never reads it.
class RecordingBrowser : public WebEngineBrowser {
public:
    QVariantList scriptResults;

    QCoro::Task<QVariant> executeScript(const QString &script) override
    {
        const QVariant result = co_await WebEngineBrowser::executeScript(script);
        scriptResults.append(result);
        co_return result;
    }
};

// A one-page PDF showing a photo-sized image of random pixels: a few megabytes that do not
// compress and that hold every byte value.
QByteArray multiMegabytePdf()
{
    constexpr int width = 1024;
    constexpr int height = 1000;
    QByteArray pixels(width * height * 3, Qt::Uninitialized);
    QRandomGenerator random(20240305);
    for (char &byte : pixels)
        byte = char(random.bounded(256));

    QByteArray pdf("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    QList<qsizetype> offsets;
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
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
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

class TestHandoverWebEngine : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<DemoDashboard> m_dashboard;
    QTemporaryDir m_dir;
    std::unique_ptr<RecordingBrowser> m_browser;
    bool m_navigationCompleted = false;
    // The dashboard's record spans the whole run; each test looks at what came after its start.
    qsizetype m_earlierUploads = 0;
    qsizetype m_earlierSendingRequests = 0;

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
        Handover handover(m_browser.get(), m_dashboard->url(sendingPath), m_dashboard->url(QString()), wait);
        return QCoro::waitFor(handover.handOver(pdfPath)).failure;
    }

    QList<QJsonObject> newUploads() { return m_dashboard->uploads().mid(m_earlierUploads); }

    // Presses the sending page's own send button, which posts what the file field holds, and
    // returns what the dashboard received.
    QJsonObject send()
    {
        inPage(QStringLiteral(R"js(document.getElementById("send").click())js"));
        if (!QTest::qWaitFor([this] { return !newUploads().isEmpty(); }, 20000))
            return {};
        return newUploads().first();
    }

    QVariant inPage(const QString &script) { return QCoro::waitFor(m_browser->executeScript(script)); }

    // What the sending page shows of the hand-over.
    QVariantMap pageState()
    {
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

    void waitForNavigation() { QTRY_VERIFY_WITH_TIMEOUT(m_navigationCompleted, 20000); }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<LoadState>();
        m_dashboard = DemoDashboard::startForBrowsers();
        QVERIFY(m_dashboard);
        QVERIFY(m_dir.isValid());
        setUpBrowserEnvironment(m_dir.filePath(QStringLiteral("profile")));
        m_browser = std::make_unique<RecordingBrowser>();
        QCoro::waitFor(m_browser->initialize());
        QCoro::waitFor(m_browser->setUserAgent(UserAgent));
        connect(m_browser.get(), &Browser::loadStateChanged, this, [this](LoadState state) {
            if (state == LoadState::NavigationCompleted)
                m_navigationCompleted = true;
        });
    }

    void init()
    {
        QFile::remove(m_dir.filePath(QStringLiteral("app.log")));
        setLogPath(m_dir.filePath(QStringLiteral("app.log")));
        QJsonObject reset{{QStringLiteral("reset"), true},
                          {QStringLiteral("redirect_sending"), QJsonValue()},
                          {QStringLiteral("omit"), QJsonArray()},
                          {QStringLiteral("delays"), QJsonObject{{SendingPath, 0}}}};
        QVERIFY(m_dashboard->control(reset));
        m_browser->scriptResults.clear();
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

        QCOMPARE(loggedMessages(), QStringList{QStringLiteral("Injecting PDF (%1 bytes, base64 %2 chars)")
                                                   .arg(pdf.size())
                                                   .arg(pdf.toBase64().size())});
        QCOMPARE(m_browser->scriptResults, QVariantList{QStringLiteral("OK")});
        QCOMPARE(m_dashboard->requestsFor(SendingPath).size(), m_earlierSendingRequests + 1);
        const QVariantMap state = pageState();
        const QVariantList files = state.value(QStringLiteral("files")).toList();
        QCOMPARE(files.size(), 1);
        const QVariantMap file = files.first().toMap();
        QCOMPARE(file.value(QStringLiteral("name")).toString(), QStringLiteral("document.pdf"));
        QCOMPARE(file.value(QStringLiteral("type")).toString(), QStringLiteral("application/pdf"));
        QCOMPARE(file.value(QStringLiteral("size")).toLongLong(), pdf.size());
        QCOMPARE(state.value(QStringLiteral("chooser")).toString(), QStringLiteral("none"));
        QCOMPARE(state.value(QStringLiteral("badge")).toString(), QStringLiteral("block"));

        const QJsonObject upload = send();
        QCOMPARE(upload.value(QStringLiteral("name")).toString(), QStringLiteral("document.pdf"));
        QCOMPARE(upload.value(QStringLiteral("type")).toString(), QStringLiteral("application/pdf"));
        QCOMPARE(upload.value(QStringLiteral("size")).toInteger(), pdf.size());
        QCOMPARE(upload.value(QStringLiteral("sha256")).toString(), sha256(pdf));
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
        QCOMPARE(newUploads().size(), 1);
    }

    void pageWithoutFileFieldFails()
    {
        QVERIFY(m_dashboard->control(
            QJsonObject{{QStringLiteral("omit"), QJsonArray{QStringLiteral("customFile")}}}));
        const QString path = writePdf(QStringLiteral("job.pdf"), QByteArray("%PD"));

        const QString answer = QStringLiteral("ERR:Cannot set properties of null (setting 'files')");
        QCOMPARE(handOver(path), answer);

        QCOMPARE(m_browser->scriptResults, QVariantList{answer});
        QCOMPARE(loggedMessages(),
                 (QStringList{Injecting3Bytes, QStringLiteral("JS injection failed: ") + answer}));
        // The script stopped at the missing field: the chooser and the badge are as they were.
        const QVariantMap state = pageState();
        QCOMPARE(state.value(QStringLiteral("chooser")).toString(), QStringLiteral("block"));
        QCOMPARE(state.value(QStringLiteral("badge")).toString(), QStringLiteral("none"));
    }

    void slowPageTimesOutAndScriptStillRuns()
    {
        // The sending page of an earlier hand-over is still showing when the wait runs out.
        const QString path = writePdf(QStringLiteral("job.pdf"), QByteArray("%PD"));
        handOver(path);
        QVERIFY(m_dashboard->control(QJsonObject{{QStringLiteral("delays"), QJsonObject{{SendingPath, 4}}}}));
        QFile::remove(logPath());
        m_browser->scriptResults.clear();
        m_navigationCompleted = false;

        QCOMPARE(handOver(path, 1s), std::nullopt);

        QCOMPARE(loggedMessages(),
                 (QStringList{QStringLiteral("Navigation to sending page timed out"), Injecting3Bytes}));
        QCOMPARE(m_browser->scriptResults.size(), 1);
        QVERIFY(!m_navigationCompleted);
        // Let the slow page arrive before the next test.
        waitForNavigation();
    }

    void otherOriginGetsNoScript()
    {
        // Somewhere that loads for real but is not the dashboard: the same server by its address.
        const QString elsewhere = QStringLiteral("https://127.0.0.1:%1").arg(m_dashboard->port());
        QVERIFY(
            m_dashboard->control(QJsonObject{{QStringLiteral("redirect_sending"), elsewhere + LoginPath}}));
        const QString path = writePdf(QStringLiteral("job.pdf"), QByteArray("%PD"));

        QVERIFY(handOver(path));

        QCOMPARE(m_browser->currentUrl(), QUrl(elsewhere + LoginPath));
        QVERIFY(m_browser->scriptResults.isEmpty());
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
        QVERIFY2(failure->startsWith(QStringLiteral("the sending page did not load: ")) &&
                     failure->contains(reason),
                 qPrintable(*failure));
        QVERIFY(m_browser->scriptResults.isEmpty());
        QCOMPARE(loggedMessages(), QStringList{QStringLiteral("JS injection failed: ") + *failure});
    }
};

QTEST_MAIN(TestHandoverWebEngine)
#include "test_handover_webengine.moc"
