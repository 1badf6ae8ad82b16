#include "core/diagnosticlog.h"
#include "pipeline/converter.h"
#include "pipeline/pipelineplatform.h"
#include "pipeline/spoolwatcher.h"
#include "support/loggedmessages.h"
#include "support/platformfiles.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zentrova;
using namespace std::chrono_literals;
using zentrova::testing::loggedMessages;
using zentrova::testing::usePrivateTemporaryFolder;

namespace {

using Clock = std::chrono::steady_clock;

// When a job that always fails is tried, in seconds from its first try, with a scan every 3 s:
// the next scan, then waits doubling from 3 s up to 10 minutes.
const QList<int> TriesInTheFirstTwoMinutes{0, 3, 9, 21, 45, 93};

// The fake converter's behaviour, as "NAME=value" settings separated by ";" (see fakeconverter.cpp).
void setFakeConverterControls(const QByteArray &controls)
{
    for (const char *name : {"FAKECONVERTER_PDF_BYTES", "FAKECONVERTER_PDF_CUT", "FAKECONVERTER_STDOUT",
                             "FAKECONVERTER_STDERR", "FAKECONVERTER_EXIT", "FAKECONVERTER_DELAY_MS"})
        qunsetenv(name);
    for (const QByteArray &control : controls.split(';')) {
        const qsizetype equals = control.indexOf('=');
        if (equals > 0)
            qputenv(control.first(equals).constData(), control.sliced(equals + 1));
    }
}

void writeJob(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    QVERIFY(file.flush());
    // Long complete: taken at the first scan.
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-10), QFileDevice::FileModificationTime));
}

QByteArray readJob(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Jobs that cannot be converted, against a clock of the test's: each is kept, told once, and
// tried again after growing waits, at once when its file changes.
class TestFailingJobs : public QObject {
    Q_OBJECT

private:
    struct Road {
        QTemporaryDir root;
        // As the program names it: in the platform's own form.
        QString spool = QDir::toNativeSeparators(root.filePath(QStringLiteral("spool")));
        Clock::time_point start = Clock::now();
        Clock::time_point now = start;
        std::unique_ptr<PdfConverter> converter;
        std::unique_ptr<SpoolWatcher> watcher;
        QStringList handedOver;

        Road(std::optional<QString> converterPath, std::chrono::milliseconds timeLimit)
        {
            QDir().mkpath(spool);
            setLogPath(root.filePath(QStringLiteral("data/app.log")));
            QVERIFY(usePrivateTemporaryFolder(root.filePath(QStringLiteral("runtime"))));
            converter = std::make_unique<PdfConverter>(converterPath, converterPath, timeLimit);
            watcher = std::make_unique<SpoolWatcher>(
                spool,
                SpoolWatcher::Steps{[this](const QString &path) { return converter->_convertToPdf(path); },
                                    [this](const QString &pdf, qint64,
                                           std::function<void(bool)>) -> QCoro::Task<HandoverOutcome> {
                                        handedOver.append(pdf);
                                        co_return HandoverOutcome::reached();
                                    },
                                    {}});
            watcher->setClock([this] { return now; });
            // The jobs that fail, each time that changes.
            QObject::connect(&watcher->jobs(), &JobStates::changed, [this] {
                const QStringList failing = watcher->jobs().failedConversions();
                if (failingLists.isEmpty() || failingLists.constLast() != failing)
                    failingLists.append(failing);
            });
        }

        // From none failing on.
        QList<QStringList> failingLists{QStringList{}};

        // Scans as the ticks do, every 3 s from `from` to `to` seconds; the seconds at which the
        // job was tried.
        QList<int> scanEvery3s(const QString &job, int from, int to)
        {
            QList<int> tries;
            for (int second = from; second < to; second += 3) {
                now = start + std::chrono::seconds(second);
                const qsizetype before = loggedMessages().count(QStringLiteral("Found spool file: ") + job);
                QCoro::waitFor(watcher->_processSpoolFiles());
                if (loggedMessages().count(QStringLiteral("Found spool file: ") + job) > before)
                    tries.append(second);
            }
            return tries;
        }
    };

private Q_SLOTS:
    void failingJobIsKeptToldOnceAndTriedAfterGrowingWaits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("withConverter");
        QTest::addColumn<QByteArray>("controls");
        QTest::addColumn<QString>("reason");
        // Long enough for a converter to start on a loaded machine, except where it hangs.
        QTest::addColumn<int>("timeLimitMs");

        const QByteArray postScript = "%!PS\nshowpage\n";
        QTest::addRow("converter missing")
            << QStringLiteral("1-Invoice_117.ps") << postScript << false << QByteArray()
            << QStringLiteral("No converter for PS, skipping") << 10000;
        QTest::addRow("converter reports an error")
            << QStringLiteral("2-Invoice_117.ps") << postScript << true
            << QByteArray("FAKECONVERTER_PDF_BYTES=900;FAKECONVERTER_STDERR=Unrecoverable error, exit code 1;"
                          "FAKECONVERTER_EXIT=1")
            << QStringLiteral("The converter reported an error, its PDF is not used: ") << 10000;
        QTest::addRow("error told only in its output")
            << QStringLiteral("3-Invoice_117.xps") << postScript << true
            << QByteArray(
                   "FAKECONVERTER_PDF_BYTES=900;FAKECONVERTER_STDERR=GPL Ghostscript: Unrecoverable error")
            << QStringLiteral("The converter reported an error, its PDF is not used: ") << 10000;
        QTest::addRow("no output") << QStringLiteral("4-Invoice_117.ps") << postScript << true << QByteArray()
                                   << QStringLiteral("PDF file not created") << 10000;
        // Each of these leaves a PDF of its own behind, which must not stay to pass for the job.
        QTest::addRow("empty output")
            << QStringLiteral("41-Invoice_117.ps") << postScript << true
            << QByteArray("FAKECONVERTER_PDF_BYTES=0") << QStringLiteral("PDF is empty (0 bytes)") << 10000;
        QTest::addRow("output cut short") << QStringLiteral("42-Invoice_117.ps") << postScript << true
                                          << QByteArray("FAKECONVERTER_PDF_BYTES=900;FAKECONVERTER_PDF_CUT=1")
                                          << QStringLiteral("PDF is incomplete: ") << 10000;
        QTest::addRow("converter crashes")
            << QStringLiteral("43-Invoice_117.ps") << postScript << true
            << QByteArray("FAKECONVERTER_PDF_BYTES=900;FAKECONVERTER_EXIT=crash")
            << QStringLiteral("gs error: The converter crashed") << 10000;
        QTest::addRow("output not UTF-8")
            << QStringLiteral("44-Invoice_117.ps") << postScript << true
            << QByteArray("FAKECONVERTER_PDF_BYTES=900;FAKECONVERTER_STDOUT=Seite %C3")
            << QStringLiteral("gs error: The converter's output is not valid UTF-8") << 10000;
        QTest::addRow("error output not UTF-8")
            << QStringLiteral("45-Invoice_117.ps") << postScript << true
            << QByteArray("FAKECONVERTER_PDF_BYTES=900;FAKECONVERTER_STDERR=bad %FF byte")
            << QStringLiteral("gs error: The converter's error output is not valid UTF-8") << 10000;
        QTest::addRow("time-out") << QStringLiteral("5-Invoice_117.ps") << postScript << true
                                  << QByteArray("FAKECONVERTER_PDF_BYTES=900;FAKECONVERTER_DELAY_MS=hang")
                                  << QStringLiteral("gs timed out") << 300;
        if (platform::takesPdfJobs())
            QTest::addRow("broken PDF job")
                << QStringLiteral("6-Invoice_117.pdf") << QByteArray("%PDF-1.7\n1 0 obj") << false
                << QByteArray() << QStringLiteral("PDF job is not a whole PDF") << 10000;
    }

    void failingJobIsKeptToldOnceAndTriedAfterGrowingWaits()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, withConverter);
        QFETCH(QByteArray, controls);
        QFETCH(QString, reason);
        QFETCH(int, timeLimitMs);
        setFakeConverterControls(controls);
        Road road(withConverter ? std::optional<QString>(qEnvironmentVariable("FAKECONVERTER"))
                                : std::nullopt,
                  std::chrono::milliseconds(timeLimitMs));
        const QString job = QDir::toNativeSeparators(road.spool) + QDir::separator() + name;
        writeJob(job, content);

        // No PDF is left from the first failed try on: a PDF job is its own, and kept as it is.
        QCOMPARE(road.scanEvery3s(job, 0, 3), QList<int>{0});
        QVERIFY(!QFileInfo::exists(job + QStringLiteral(".pdf")));
        QCOMPARE(road.scanEvery3s(job, 3, 120), TriesInTheFirstTwoMinutes.mid(1));
        QVERIFY(TriesInTheFirstTwoMinutes.size() <= 8);
        // Failing from its first try on, and through its later tries.
        QCOMPARE(road.failingLists, (QList<QStringList>{QStringList{}, QStringList{job}}));
        const QStringList messages = loggedMessages();
        QVERIFY2(!messages.filter(reason).isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
        QCOMPARE(messages.filter(QStringLiteral("Print job kept, tried again in ")).mid(0, 3),
                 (QStringList{QStringLiteral("Print job kept, tried again in 3 s or once its file changes "
                                             "(failed 1 time): ") +
                                  job,
                              QStringLiteral("Print job kept, tried again in 6 s or once its file changes "
                                             "(failed 2 times): ") +
                                  job,
                              QStringLiteral("Print job kept, tried again in 12 s or once its file changes "
                                             "(failed 3 times): ") +
                                  job}));

        // After its first hour a job that always fails is tried every 10 minutes.
        road.scanEvery3s(job, 120, 3600);
        QCOMPARE(road.scanEvery3s(job, 3600, 7200).size(), 6);
        QCOMPARE(road.failingLists, (QList<QStringList>{QStringList{}, QStringList{job}}));
        QCOMPARE(readJob(job), content);
        QVERIFY(road.handedOver.isEmpty());
        QVERIFY(!QFileInfo::exists(job + QStringLiteral(".pdf")));
        setFakeConverterControls(QByteArray());
    }

    // Whoever changed the file may have mended it: it is tried at the next scan, whatever its
    // wait, and once converted it is no longer failing.
    void changedFileIsTriedAtOnce()
    {
        setFakeConverterControls("FAKECONVERTER_EXIT=1");
        Road road(qEnvironmentVariable("FAKECONVERTER"), 5s);
        const QString job =
            QDir::toNativeSeparators(road.spool) + QDir::separator() + QStringLiteral("7-Letter.ps");
        writeJob(job, "%!PS\n");

        QCOMPARE(road.scanEvery3s(job, 0, 60), (QList<int>{0, 3, 9, 21, 45}));
        // Changed at second 61: the next scan, due 93 s, tries it at second 63.
        setFakeConverterControls("FAKECONVERTER_PDF_BYTES=900");
        road.now = road.start + 61s;
        writeJob(job, "%!PS\nshowpage\n");
        QCOMPARE(road.scanEvery3s(job, 63, 70), QList<int>{63});

        QCOMPARE(road.handedOver, QStringList{pdfPathForJob(job)});
        QCOMPARE(road.failingLists, (QList<QStringList>{QStringList{}, QStringList{job}, QStringList{}}));
        setFakeConverterControls(QByteArray());
    }

    // A failing job that goes is no longer told of.
    void removedFailingJobIsForgotten()
    {
        Road road(std::nullopt, 5s);
        const QString job =
            QDir::toNativeSeparators(road.spool) + QDir::separator() + QStringLiteral("8-Gone.ps");
        writeJob(job, "%!PS\n");
        road.scanEvery3s(job, 0, 3);
        QCOMPARE(road.watcher->jobs().failedConversions(), QStringList{job});
        QVERIFY(QFile::remove(job));
        road.scanEvery3s(job, 3, 6);
        QCOMPARE(road.failingLists, (QList<QStringList>{QStringList{}, QStringList{job}, QStringList{}}));
    }

private:
    static QString pdfPathForJob(const QString &job) { return job + QStringLiteral(".pdf"); }
};

QTEST_GUILESS_MAIN(TestFailingJobs)
#include "test_failingjobs.moc"
