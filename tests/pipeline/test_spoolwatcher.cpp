#include "core/diagnosticlog.h"
#include "core/failure.h"
#include "core/signalwait.h"
#include "pipeline/pipelineplatform.h"
#include "pipeline/spoolwatcher.h"
#include "support/loggedmessages.h"
#include "support/platformfiles.h"
#include "support/processwait.h"

#include "pipeline/jobreadiness.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <fstream>

using namespace zentrova;
using namespace std::chrono_literals;
using zentrova::testing::loggedMessages;
using zentrova::testing::makeSymbolicLink;
using zentrova::testing::markHidden;
using zentrova::testing::waitForEnd;
using zentrova::testing::waitForLine;

namespace {

// Stands in for the converter and the hand-over: writes "<job>.pdf" after a delay, fails for
// jobs whose name holds "bad", and records everything it is asked.
struct FakeSteps {
    std::chrono::milliseconds conversionTime = 0ms;
    std::chrono::milliseconds handOverTime = 0ms;
    std::function<void(const QString &spool)> duringConversion;
    std::function<void(const QString &pdf)> duringHandOver;
    std::optional<QString> handOverFailure;
    // The PDF does not reach the page, for this reason, and the user is told this.
    std::optional<QString> handOverMiss;
    HoldReason missReason = HoldReason::Refused;
    // The spool file cannot be deleted, with this failure.
    std::optional<QString> deleteFailure;
    // The PDF stays in the page until this ends (true: sent; false: the page went away with it).
    std::optional<QFuture<bool>> pageLetGo;
    QStringList converted;
    // Each converted file's size as its conversion began.
    QList<qint64> convertedSizes;
    QStringList handedOver;
    // Each hand-over waits until the test ends its promise, as a job waits for the page.
    bool holdHandOvers = false;
    QList<std::shared_ptr<QPromise<void>>> heldHandOvers;
    // The first conversion ends only once another has started meanwhile (a scan overlapping).
    bool firstWaitsForAnother = false;
    QPromise<void> anotherStarted;
    int windowShown = 0;
    int running = 0;
    int mostRunning = 0;

    // Counts the watcher's requests for the window.
    void countWindows(SpoolWatcher &watcher)
    {
        QObject::connect(&watcher, &SpoolWatcher::windowWanted, [this] { ++windowShown; });
    }

    SpoolWatcher::Steps steps()
    {
        return {
            [this](const QString &spool) { return convert(spool); },
            [this](const QString &pdf, qint64, std::function<void(bool)>) { return handOver(pdf); },
            [this](const QString &spool) -> std::optional<QString> {
                if (deleteFailure)
                    return deleteFailure;
                QFile::remove(spool);
                return std::nullopt;
            },
        };
    }

    QCoro::Task<std::optional<QString>> convert(QString spool)
    {
        converted.append(spool);
        convertedSizes.append(QFileInfo(spool).size());
        mostRunning = std::max(mostRunning, ++running);
        if (firstWaitsForAnother && converted.size() == 1) {
            anotherStarted.start();
            co_await anotherStarted.future();
        } else if (firstWaitsForAnother && !anotherStarted.future().isFinished()) {
            anotherStarted.finish();
        }
        if (conversionTime > 0ms) {
            QTimer timer;
            timer.start(conversionTime);
            co_await SignalWait(&timer, &QTimer::timeout);
        }
        if (duringConversion)
            duringConversion(spool);
        --running;
        if (QFileInfo(spool).fileName().contains(QLatin1String("bad")))
            co_return std::nullopt;
        // In the spool path's own form, as the converter gives it.
        const QString pdfPath = spool + QStringLiteral(".pdf");
        QFile pdf(pdfPath);
        pdf.open(QIODevice::WriteOnly);
        pdf.write("%PDF-1.4 fake");
        co_return pdfPath;
    }

    QCoro::Task<HandoverOutcome> handOver(QString pdf)
    {
        if (handOverFailure)
            throw Failure(*handOverFailure);
        if (handOverTime > 0ms) {
            QTimer timer;
            timer.start(handOverTime);
            co_await SignalWait(&timer, &QTimer::timeout);
        }
        if (holdHandOvers) {
            const auto held = std::make_shared<QPromise<void>>();
            held->start();
            heldHandOvers.append(held);
            co_await held->future();
        }
        if (duringHandOver)
            duringHandOver(pdf);
        handedOver.append(pdf);
        if (handOverMiss)
            co_return HandoverOutcome::failed(*handOverMiss, missReason);
        HandoverOutcome outcome = HandoverOutcome::reached();
        outcome.pageLetGo = pageLetGo;
        co_return outcome;
    }
};

class SpoolFixture {
public:
    SpoolFixture()
    {
        QDir(root.path()).mkpath(QStringLiteral("spool"));
        QDir(root.path()).mkpath(QStringLiteral("data"));
        setLogPath(root.filePath(QStringLiteral("data/app.log")));
    }

    // In the system's own form, as the program's spool folder is; a job's path is that folder, the
    // system's separator and the name, as the program forms it.
    QString spool() const { return QDir::toNativeSeparators(root.filePath(QStringLiteral("spool"))); }
    QString spoolPath(const QString &name) const { return spool() + QDir::separator() + name; }

    // The job's path as the program gives it (QFile::fileName() would give Qt's own form). Written
    // a while ago unless told otherwise: a job written just now is taken once announced complete
    // or quiet for a while (JobReadiness).
    QString addJob(const QString &name, int ageSeconds = 5)
    {
        QFile file(spoolPath(name));
        file.open(QIODevice::WriteOnly);
        file.write("%!PS\nshowpage\n");
        file.flush();
        file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                         QFileDevice::FileModificationTime);
        return spoolPath(name);
    }

    QStringList logLinesStartingWith(const QString &prefix) const
    {
        return loggedMessages().filter(
            QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(prefix)));
    }

    QTemporaryDir root;
};

} // namespace

class TestSpoolWatcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void takesOnlyPrintJobsInTheFolderItself()
    {
        SpoolFixture fixture;
        FakeSteps fake;
        const QString upper = fixture.addJob(QStringLiteral("A.PS"));
        const QString mixed = fixture.addJob(QStringLiteral("b.Xps"));
        // Hidden by the system's own mark: an attribute on Windows, a leading dot elsewhere.
#ifdef Q_OS_WIN
        const QString hidden = fixture.addJob(QStringLiteral("hidden.ps"));
#else
        const QString hidden = fixture.addJob(QStringLiteral(".hidden.ps"));
#endif
        QVERIFY(markHidden(hidden));
        QVERIFY(QFileInfo(hidden).isHidden());
        fixture.addJob(QStringLiteral("c.ps.pdf"));
        fixture.addJob(QStringLiteral("c.XPS.pdf"));
        fixture.addJob(QStringLiteral("c.pdf.pdf"));
        // A third kind where the print path drops PDFs, none elsewhere.
        const QString pdf = fixture.addJob(QStringLiteral("g.Pdf"));
        fixture.addJob(QStringLiteral("d.psx"));
        // The long s folds to "s" without regard to case, but does not lower-case to it.
        fixture.addJob(QStringLiteral("f.p\u017F"));
        fixture.addJob(QStringLiteral("notes.txt"));
        QDir spool(fixture.spool());
        spool.mkpath(QStringLiteral("e.ps"));
        spool.mkpath(QStringLiteral("sub"));
        fixture.addJob(QStringLiteral("sub/inner.ps"));

        SpoolWatcher watcher(fixture.spool(), fake.steps());
        fake.countWindows(watcher);
        QVERIFY(QCoro::waitFor(watcher._processSpoolFiles()));

        QStringList converted = fake.converted;
        converted.sort();
        QStringList expected{upper, mixed, hidden};
        if (platform::takesPdfJobs())
            expected.append(pdf);
        expected.sort();
        QCOMPARE(converted, expected);
        QVERIFY(QFileInfo::exists(fixture.spoolPath(QStringLiteral("sub/inner.ps"))));
    }

    void linksCountAsWhatTheyPointTo()
    {
        SpoolFixture fixture;
        FakeSteps fake;
        QDir(fixture.spool()).mkpath(QStringLiteral("sub"));
        const QString target = fixture.addJob(QStringLiteral("target.bin"));
        if (!makeSymbolicLink(target, fixture.spoolPath(QStringLiteral("filelink.ps"))))
            QSKIP("This system makes no symbolic links here");
        QVERIFY(makeSymbolicLink(fixture.spoolPath(QStringLiteral("gone.bin")),
                                 fixture.spoolPath(QStringLiteral("broken.ps"))));
        QVERIFY(makeSymbolicLink(fixture.spoolPath(QStringLiteral("sub")),
                                 fixture.spoolPath(QStringLiteral("folderlink.ps"))));

        SpoolWatcher watcher(fixture.spool(), fake.steps());
        fake.countWindows(watcher);
        QVERIFY(QCoro::waitFor(watcher._processSpoolFiles()));

        QCOMPARE(fake.converted, QStringList{fixture.spoolPath(QStringLiteral("filelink.ps"))});
    }

    void runsOneJobToItsEnd()
    {
        SpoolFixture fixture;
        FakeSteps fake;
        const QString job = fixture.addJob(QStringLiteral("Quarterly report & notes 100%.ps"));
        SpoolWatcher watcher(fixture.spool(), fake.steps());
        fake.countWindows(watcher);

        QVERIFY(QCoro::waitFor(watcher._processSpoolFiles()));

        QCOMPARE(loggedMessages(), (QStringList{
                                       QStringLiteral("Found spool file: ") + job,
                                       QStringLiteral("PDF ready: ") + job + QStringLiteral(".pdf"),
                                       QStringLiteral("Deleted source: ") + job,
                                   }));
        QCOMPARE(fake.handedOver, QStringList{job + QStringLiteral(".pdf")});
        QVERIFY(!QFileInfo::exists(job));
        QVERIFY(QFileInfo::exists(job + QStringLiteral(".pdf")));
        QCOMPARE(fake.windowShown, 1);
        QVERIFY(watcher.processing().isEmpty());
    }

    // A job ends once the page lets its PDF go: sent, its spool file is deleted; the page gone
    // with the PDF unsent, the file stays for the next start. Meanwhile no scan takes it again.
    void jobEndsOnceThePageLetsItsPdfGo_data()
    {
        QTest::addColumn<bool>("sent");
        QTest::addRow("sent") << true;
        QTest::addRow("page gone unsent") << false;
    }

    void jobEndsOnceThePageLetsItsPdfGo()
    {
        QFETCH(bool, sent);
        SpoolFixture fixture;
        FakeSteps fake;
        QPromise<bool> letGo;
        letGo.start();
        fake.pageLetGo = letGo.future();
        const QString job = fixture.addJob(QStringLiteral("job.ps"));
        SpoolWatcher watcher(fixture.spool(), fake.steps());
        fake.countWindows(watcher);

        QVERIFY(QCoro::waitFor(watcher._processSpoolFiles()));
        QCOMPARE(fake.windowShown, 1);
        QVERIFY(QFileInfo::exists(job));
        QCOMPARE(watcher.processing(), QSet<QString>{job});
        QCoro::waitFor(watcher._processSpoolFiles());
        QCOMPARE(fake.handedOver.size(), 1);

        letGo.addResult(sent);
        letGo.finish();
        QTRY_VERIFY(watcher.processing().isEmpty());
        QCOMPARE(QFileInfo::exists(job), !sent);
        QCOMPARE(loggedMessages().last(), (sent ? QStringLiteral("Deleted source: ")
                                                : QStringLiteral("Spool file kept for the next start: ")) +
                                              job);
    }

    void startsTheOldestFirst()
    {
        SpoolFixture fixture;
        FakeSteps fake;
        const QString middle = fixture.addJob(QStringLiteral("b.ps"), 60);
        const QString newest = fixture.addJob(QStringLiteral("a.ps"), 3);
        const QString oldest = fixture.addJob(QStringLiteral("c.xps"), 3600);
        SpoolWatcher watcher(fixture.spool(), fake.steps());
        fake.countWindows(watcher);

        QVERIFY(QCoro::waitFor(watcher._processSpoolFiles()));
        QCOMPARE(fake.converted, (QStringList{oldest, middle, newest}));
    }

    void failedConversionKeepsTheFileForALaterScan()
    {
        SpoolFixture fixture;
        FakeSteps fake;
        const QString bad = fixture.addJob(QStringLiteral("bad.ps"), 10);
        const QString good = fixture.addJob(QStringLiteral("good.ps"));
        SpoolWatcher watcher(fixture.spool(), fake.steps());
        fake.countWindows(watcher);
        auto now = std::chrono::steady_clock::now();
        watcher.setClock([&now] { return now; });

        QVERIFY(QCoro::waitFor(watcher._processSpoolFiles()));
        // Tried again once its first wait, the next scan's, is over.
        now += ConversionRetryWait;
        QVERIFY(!QCoro::waitFor(watcher._processSpoolFiles()));

        QVERIFY(QFileInfo::exists(bad));
        QVERIFY(!QFileInfo::exists(good));
        QCOMPARE(fixture.logLinesStartingWith(QStringLiteral("Found spool file: ") + bad).size(), 2);
        QCOMPARE(fixture.logLinesStartingWith(QStringLiteral("Conversion failed for: ") + bad).size(), 2);
        QCOMPARE(loggedMessages().first(), QStringLiteral("Found spool file: ") + bad);
        QCOMPARE(loggedMessages().at(1), QStringLiteral("Conversion failed for: ") + bad);
        QCOMPARE(loggedMessages().at(2), QStringLiteral("Print job kept, tried again in 3 s or once its file "
                                                        "changes (failed 1 time): ") +
                                             bad);
        QCOMPARE(fake.windowShown, 1);
        QVERIFY(watcher.processing().isEmpty());
    }

    // An undeletable spool file (another user's, or held open by a scanner) is handed over once;
    // the same name with other content later is a new job.
    void undeletableFileIsHandedOverOnce()
    {
        SpoolFixture fixture;
        FakeSteps fake;
        fake.deleteFailure = QStringLiteral("Permission denied");
        const QString job = fixture.addJob(QStringLiteral("stuck.ps"), 60);
        SpoolWatcher watcher(fixture.spool(), fake.steps());
        fake.countWindows(watcher);

        QVERIFY(QCoro::waitFor(watcher._processSpoolFiles()));
        for (int scan = 0; scan < 3; ++scan)
            QVERIFY(!QCoro::waitFor(watcher._processSpoolFiles()));

        QCOMPARE(loggedMessages(),
                 (QStringList{
                     QStringLiteral("Found spool file: ") + job,
                     QStringLiteral("PDF ready: ") + job + QStringLiteral(".pdf"),
                     QStringLiteral("Delete failed: Permission denied"),
                     QStringLiteral("Spool file kept out of later scans while it stays unchanged: ") + job}));
        QCOMPARE(fake.handedOver.size(), 1);
        QCOMPARE(fake.windowShown, 1);
        QVERIFY(watcher.processing().isEmpty());

        // Touched: a new job under the same name.
        QFile file(job);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime));
        file.close();
        QVERIFY(QCoro::waitFor(watcher._processSpoolFiles()));
        QCOMPARE(fake.handedOver.size(), 2);
        QCOMPARE(fixture
                     .logLinesStartingWith(QStringLiteral("Spool file changed since its job ended, taking it "
                                                          "up as a new job: ") +
                                           job)
                     .size(),
                 1);
        QVERIFY(!QCoro::waitFor(watcher._processSpoolFiles()));
        QCOMPARE(fake.handedOver.size(), 2);
    }

    // A new job written under the same name while the first was handed over is left for its
    // own job, not deleted unconverted.
    void fileReplacedDuringTheJobIsLeftForItsOwnJob()
    {
        SpoolFixture fixture;
        FakeSteps fake;
        const QString job = fixture.addJob(QStringLiteral("again.ps"), 60);
        fake.duringHandOver = [&](const QString &) {
            if (fake.handedOver.isEmpty()) {
                QFile::remove(job);
                fixture.addJob(QStringLiteral("again.ps"));
            }
        };
        SpoolWatcher watcher(fixture.spool(), fake.steps());
        fake.countWindows(watcher);

        QVERIFY(QCoro::waitFor(watcher._processSpoolFiles()));
        QVERIFY(QFileInfo::exists(job));
        QCOMPARE(loggedMessages().last(),
                 QStringLiteral("Spool file changed since its conversion, left for its own job: ") + job);
        QCOMPARE(fake.windowShown, 1);

        QVERIFY(QCoro::waitFor(watcher._processSpoolFiles()));
        QCOMPARE(fake.converted, (QStringList{job, job}));
        QVERIFY(!QFileInfo::exists(job));
        QCOMPARE(loggedMessages().last(), QStringLiteral("Deleted source: ") + job);
    }

    // The PDF did not reach the page: the spool file stays and the window comes up, and the job
    // waits for its next try instead of being taken at every scan.
    void missedHandOverHoldsTheJobBack()
    {
        SpoolFixture fixture;
        FakeSteps fake;
        fake.handOverMiss = QStringLiteral("ERR:no file field");
        const QString job = fixture.addJob(QStringLiteral("job.ps"));
        SpoolWatcher watcher(fixture.spool(), fake.steps(), HoldBack{300ms, 15min, 15min});
        fake.countWindows(watcher);
        auto now = std::chrono::steady_clock::now();
        watcher.setClock([&now] { return now; });

        QVERIFY(!QCoro::waitFor(watcher._processSpoolFiles()));
        QVERIFY(QFileInfo::exists(job));
        QCOMPARE(fake.windowShown, 1);
        QVERIFY(watcher.processing().isEmpty());
        QCOMPARE(watcher.jobs().state(job), JobStates::State::HandoverHeld);
        QCOMPARE(loggedMessages().last(), QStringLiteral("Hand-over failed, job held back: ") + job +
                                              QStringLiteral(" (the dashboard refused it; try 1; next try in "
                                                             "0.3 s or once the dashboard is reached)"));
        // Just before its wait is over: still held back.
        now += 299ms;
        QVERIFY(!QCoro::waitFor(watcher._processSpoolFiles()));
        QCOMPARE(fake.handedOver.size(), 1);

        now += 1ms;
        fake.handOverMiss.reset();
        QVERIFY(QCoro::waitFor(watcher._processSpoolFiles()));
        QCOMPARE(fake.handedOver.size(), 2);
        QVERIFY(!QFileInfo::exists(job));
    }

    // A dashboard that cannot take the job: tried after the first wait for as long as the job
    // has been held back less than the steady time, then after waits doubling up to the limit,
    // and no number of tries ends it. The window comes up only when it is first held back.
    void noNumberOfMissedHandOversEndsTheJob_data()
    {
        QTest::addColumn<HoldReason>("reason");
        QTest::addRow("cannot be reached") << HoldReason::Unreachable;
        QTest::addRow("refused") << HoldReason::Refused;
    }

    void noNumberOfMissedHandOversEndsTheJob()
    {
        QFETCH(HoldReason, reason);
        SpoolFixture fixture;
        FakeSteps fake;
        fake.handOverMiss = QStringLiteral("the sending page did not load: HTTP status 502");
        fake.missReason = reason;
        const QString job = fixture.addJob(QStringLiteral("job.ps"));
        SpoolWatcher watcher(fixture.spool(), fake.steps(), HoldBack{200ms, 600ms, 1000ms});
        fake.countWindows(watcher);
        const auto start = std::chrono::steady_clock::now();
        auto now = start;
        watcher.setClock([&now] { return now; });

        // After each scan, the milliseconds since the start and whether the job was tried.
        QStringList scans;
        const auto scanAt = [&](std::chrono::milliseconds sinceStart) {
            now = start + sinceStart;
            const qsizetype before = fake.handedOver.size();
            QCoro::waitFor(watcher._processSpoolFiles());
            scans.append(
                QStringLiteral("%1 %2")
                    .arg(sinceStart.count())
                    .arg(fake.handedOver.size() > before ? QStringLiteral("tried") : QStringLiteral("held")));
        };
        // Every 200 ms while held back less than 600 ms; then 400, 800 and 1000 ms (the limit).
        const QList<std::chrono::milliseconds> times{0ms,    199ms,  200ms,  400ms,  600ms,  999ms,
                                                     1000ms, 1799ms, 1800ms, 2799ms, 2800ms, 3800ms};
        for (const auto at : times)
            scanAt(at);
        QStringList expected;
        for (const auto at : times) {
            const bool tried =
                QList<std::chrono::milliseconds>{0ms, 200ms, 400ms, 600ms, 1000ms, 1800ms, 2800ms, 3800ms}
                    .contains(at);
            expected.append(QStringLiteral("%1 %2")
                                .arg(at.count())
                                .arg(tried ? QStringLiteral("tried") : QStringLiteral("held")));
        }
        QCOMPARE(scans, expected);
        QCOMPARE(fake.windowShown, 1);
        const QStringList held =
            fixture.logLinesStartingWith(QStringLiteral("Hand-over failed, job held back: "));
        QCOMPARE(held.size(), 8);
        QVERIFY(
            held[0].endsWith(QLatin1String("; try 1; next try in 0.2 s or once the dashboard is reached)")));
        QVERIFY(
            held[4].endsWith(QLatin1String("; try 5; next try in 0.8 s or once the dashboard is reached)")));
        QVERIFY(
            held[7].endsWith(QLatin1String("; try 8; next try in 1 s or once the dashboard is reached)")));
        QVERIFY(QFileInfo::exists(job));
        QVERIFY(loggedMessages().filter(QStringLiteral("Deleted source: ")).isEmpty());

        // The dashboard takes it at last.
        fake.handOverMiss.reset();
        scanAt(4800ms);
        QVERIFY(!QFileInfo::exists(job));
        QCOMPARE(loggedMessages().last(), QStringLiteral("Deleted source: ") + job);
    }

    // A job the dashboard sent to its login page has no tries of its own, however long it waits:
    // loaded again and again, the page would take the user's sign-in away as they type it.
    void signedOutJobWaitsForTheUser()
    {
        SpoolFixture fixture;
        FakeSteps fake;
        fake.handOverMiss = QStringLiteral("ERR:Cannot set properties of null (setting 'files')");
        fake.missReason = HoldReason::SignedOut;
        const QString job = fixture.addJob(QStringLiteral("job.ps"));
        SpoolWatcher watcher(fixture.spool(), fake.steps(), HoldBack{200ms, 600ms, 1000ms});
        fake.countWindows(watcher);
        auto now = std::chrono::steady_clock::now();
        watcher.setClock([&now] { return now; });

        QCoro::waitFor(watcher._processSpoolFiles());
        QCOMPARE(loggedMessages().last(),
                 QStringLiteral("Hand-over failed, job held back: ") + job +
                     QStringLiteral(" (signed out; try 1; next try once the user signs "
                                    "in on the dashboard)"));
        now += 10h;
        QCoro::waitFor(watcher._processSpoolFiles());
        QCOMPARE(fake.handedOver.size(), 1);
        QVERIFY(QFileInfo::exists(job));

        fake.handOverMiss.reset();
        watcher.retryHeldJobs();
        QVERIFY(QCoro::waitFor(watcher._processSpoolFiles()));
        QCOMPARE(fake.handedOver.size(), 2);
        QVERIFY(!QFileInfo::exists(job));
    }

    void userNavigationEndsTheWait()
    {
        SpoolFixture fixture;
        FakeSteps fake;
        fake.handOverMiss = QStringLiteral("ERR:no file field");
        const QString job = fixture.addJob(QStringLiteral("job.ps"));
        SpoolWatcher watcher(fixture.spool(), fake.steps(), HoldBack{1h, 1h, 1h});
        fake.countWindows(watcher);

        QCoro::waitFor(watcher._processSpoolFiles());
        QCoro::waitFor(watcher._processSpoolFiles());
        QCOMPARE(fake.handedOver.size(), 1);

        fake.handOverMiss.reset();
        watcher.retryHeldJobs();
        QVERIFY(QCoro::waitFor(watcher._processSpoolFiles()));
        QCOMPARE(fake.handedOver.size(), 2);
        QVERIFY(!QFileInfo::exists(job));
    }

    // The user drops a job that waits: a held or failed one goes as a sent one does, its spool
    // file deleted and its record gone; one being tried this moment is not dropped.
    void userDropsAJobThatWaits()
    {
        SpoolFixture fixture;
        FakeSteps fake;
        fake.handOverMiss = QStringLiteral("the sending page did not load: net::ERR_CONNECTION_REFUSED");
        fake.missReason = HoldReason::Unreachable;
        const QString held = fixture.addJob(QStringLiteral("held.ps"));
        const QString failed = fixture.addJob(QStringLiteral("bad.ps"));
        SpoolWatcher watcher(fixture.spool(), fake.steps(), HoldBack{1h, 1h, 1h});
        fake.countWindows(watcher);
        QCoro::waitFor(watcher._processSpoolFiles());
        QCOMPARE(watcher.jobs().state(held), JobStates::State::HandoverHeld);
        QCOMPARE(watcher.jobs().state(failed), JobStates::State::ConversionFailed);

        for (const QString &job : {held, failed}) {
            QVERIFY(watcher.dropJob(job));
            QVERIFY(!QFileInfo::exists(job));
            QCOMPARE(watcher.jobs().state(job), std::nullopt);
            QCOMPARE(loggedMessages().mid(loggedMessages().size() - 2),
                     (QStringList{QStringLiteral("Print job dropped by the user: ") + job,
                                  QStringLiteral("Deleted source: ") + job}));
        }
        QVERIFY(!watcher.dropJob(held));
        QCOMPARE(loggedMessages().last(), QStringLiteral("Print job to drop is gone already: ") + held);

        // Under way: its own road ends it.
        const QString busy = fixture.addJob(QStringLiteral("busy.ps"));
        fake.duringConversion = [&](const QString &) { QVERIFY(!watcher.dropJob(busy)); };
        QCoro::waitFor(watcher._processSpoolFiles());
        QVERIFY(loggedMessages().contains(
            QStringLiteral("Print job not dropped, it is being tried this moment: ") + busy));
        QVERIFY(QFileInfo::exists(busy));
    }

    void failedHandOverLeavesTheJobForTheNextScan()
    {
        SpoolFixture fixture;
        FakeSteps fake;
        fake.handOverFailure = QStringLiteral("browser refused the address");
        const QString job = fixture.addJob(QStringLiteral("job.ps"));
        SpoolWatcher watcher(fixture.spool(), fake.steps());
        fake.countWindows(watcher);

        QVERIFY(!QCoro::waitFor(watcher._processSpoolFiles()));
        QVERIFY(QFileInfo::exists(job));
        QVERIFY(watcher.processing().isEmpty());
        QCOMPARE(loggedMessages().last(),
                 QStringLiteral("Job failed for: ") + job + QStringLiteral(": browser refused the address"));
        QCOMPARE(fake.windowShown, 0);

        fake.handOverFailure.reset();
        QVERIFY(QCoro::waitFor(watcher._processSpoolFiles()));
        QVERIFY(!QFileInfo::exists(job));
    }

    // The wake file is looked for at the start of every scan, also where the folder is missing.
    void everyScanTellsItsStart_data()
    {
        QTest::addColumn<bool>("spoolFolderPresent");
        QTest::addRow("spool folder present") << true;
        QTest::addRow("spool folder missing") << false;
    }

    void everyScanTellsItsStart()
    {
        QFETCH(bool, spoolFolderPresent);
        SpoolFixture fixture;
        FakeSteps fake;
        if (!spoolFolderPresent)
            QDir(fixture.spool()).removeRecursively();
        SpoolWatcher watcher(fixture.spool(), fake.steps());
        fake.countWindows(watcher);
        QSignalSpy started(&watcher, &SpoolWatcher::scanStarted);

        QVERIFY(!QCoro::waitFor(watcher._processSpoolFiles()));
        QCOMPARE(started.count(), 1);
        QVERIFY(!QCoro::waitFor(watcher._processSpoolFiles()));
        QCOMPARE(started.count(), 2);
        // A scan that found no job wants no window.
        QCOMPARE(fake.windowShown, 0);
    }

    // Names are bytes here, and some cannot become a path or a log line: such a job is left in
    // place with one entry, while the jobs beside it go on.
    void unusableNameIsReportedOnceAndLeft_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("logged");
        QTest::newRow("line feed") << QByteArray("two\nlines.ps") << QStringLiteral("two\\x0alines.ps");
        QTest::newRow("tab and delete") << QByteArray("a\tb\x7f.ps") << QStringLiteral("a\\x09b\\x7f.ps");
        QTest::newRow("not UTF-8") << QByteArray("latin-\xff\xfe.ps")
                                   << QStringLiteral("latin-\\xff\\xfe.ps");
        QTest::newRow("cut-off sequence beside a whole one")
            << QByteArray("\xc3\xa9t\xc3.ps") << QStringLiteral("\u00e9t\\xc3.ps");
        QTest::newRow("encoded surrogate")
            << QByteArray("\xed\xa0\x80.xps") << QStringLiteral("\\xed\\xa0\\x80.xps");
    }

    void unusableNameIsReportedOnceAndLeft()
    {
#ifdef Q_OS_WIN
        QSKIP("file names are UTF-16 on Windows");
#endif
        QFETCH(QByteArray, name);
        QFETCH(QString, logged);
        SpoolFixture fixture;
        FakeSteps fake;
        const QByteArray unusable = QFile::encodeName(fixture.spool()) + '/' + name;
        std::ofstream(unusable.toStdString()) << "%!PS\nshowpage\n";
        const QString good = fixture.addJob(QStringLiteral("r\u00e9sum\u00e9.ps"));
        SpoolWatcher watcher(fixture.spool(), fake.steps());
        fake.countWindows(watcher);

        QVERIFY(QCoro::waitFor(watcher._processSpoolFiles()));
        QVERIFY(!QCoro::waitFor(watcher._processSpoolFiles()));

        const QString entry =
            QStringLiteral("Unusable spool file name, left in place: ") + fixture.spoolPath(logged);
        QCOMPARE(fixture.logLinesStartingWith(QStringLiteral("Unusable")), QStringList{entry});
        QCOMPARE(fake.converted, QStringList{good});
        QVERIFY(std::ifstream(unusable.toStdString()).good());

        // Gone and back again, it is a new file to report.
        QVERIFY(std::remove(unusable.constData()) == 0);
        QVERIFY(!QCoro::waitFor(watcher._processSpoolFiles()));
        std::ofstream(unusable.toStdString()) << "%!PS\n";
        QVERIFY(!QCoro::waitFor(watcher._processSpoolFiles()));
        QCOMPARE(fixture.logLinesStartingWith(QStringLiteral("Unusable")), (QStringList{entry, entry}));
        // The temporary folder cannot remove what its own names cannot reach.
        QVERIFY(std::remove(unusable.constData()) == 0);
    }

    // Entries named like jobs that are no files are told once each, with what they are, while
    // the jobs beside them go on; none is opened (a named pipe would hold the scan up).
    void entryThatIsNoFileIsReportedOnceAndLeft_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("logged"); // {spool}: the spool folder
        QTest::addRow("named pipe") << QStringLiteral("pipe") << QStringLiteral("a named pipe");
        QTest::addRow("folder") << QStringLiteral("folder") << QStringLiteral("a folder");
        QTest::addRow("link to /dev/zero")
            << QStringLiteral("device link") << QStringLiteral("a link to a character device: /dev/zero");
        QTest::addRow("link to a folder")
            << QStringLiteral("folder link") << QStringLiteral("a link to a folder: {spool}/sub");
        QTest::addRow("dangling link")
            << QStringLiteral("dangling link") << QStringLiteral("a broken link to {spool}/gone.ps");
        QTest::addRow("link to itself")
            << QStringLiteral("loop") << QStringLiteral("a broken link to odd.ps");
    }

    void entryThatIsNoFileIsReportedOnceAndLeft()
    {
#ifdef Q_OS_WIN
        QSKIP("Named pipes, devices and links of these kinds are POSIX matters");
#else
        QFETCH(QString, kind);
        QFETCH(QString, logged);
        SpoolFixture fixture;
        FakeSteps fake;
        QVERIFY(QDir(fixture.spool()).mkpath(QStringLiteral("sub")));
        const QString odd = fixture.spoolPath(QStringLiteral("odd.ps"));
        if (kind == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(odd).constData(), 0600), 0);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(odd));
        else if (kind == QLatin1String("device link"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), odd));
        else if (kind == QLatin1String("folder link"))
            QVERIFY(QFile::link(fixture.spoolPath(QStringLiteral("sub")), odd));
        else if (kind == QLatin1String("dangling link"))
            QVERIFY(QFile::link(fixture.spoolPath(QStringLiteral("gone.ps")), odd));
        else if (kind == QLatin1String("loop"))
            QCOMPARE(::symlink("odd.ps", QFile::encodeName(odd).constData()), 0);
        const QString good = fixture.addJob(QStringLiteral("good.ps"));
        SpoolWatcher watcher(fixture.spool(), fake.steps());
        fake.countWindows(watcher);

        QVERIFY(QCoro::waitFor(watcher._processSpoolFiles()));
        QVERIFY(!QCoro::waitFor(watcher._processSpoolFiles()));

        const QString entry =
            QStringLiteral("Spool entry is not a file, left in place: ") + odd + QStringLiteral(" (") +
            QString(logged).replace(QStringLiteral("{spool}"), fixture.spool()) + QLatin1Char(')');
        const QString prefix = QStringLiteral("Spool entry");
        QCOMPARE(fixture.logLinesStartingWith(prefix), QStringList{entry});
        QCOMPARE(fake.converted, QStringList{good});
        QVERIFY(QFileInfo(odd).exists() || QFileInfo(odd).isSymLink());

        // Gone and back again, it is a new entry to report.
        QVERIFY(QDir().rmdir(odd) || QFile::remove(odd));
        QVERIFY(!QCoro::waitFor(watcher._processSpoolFiles()));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), odd));
        QVERIFY(!QCoro::waitFor(watcher._processSpoolFiles()));
        QCOMPARE(fixture.logLinesStartingWith(prefix),
                 (QStringList{entry, QStringLiteral("Spool entry is not a file, left in place: ") + odd +
                                         QStringLiteral(" (a link to a character device: /dev/null)")}));
#endif
    }

    void missingSpoolFolderIsReportedOnceAndWatchedFor()
    {
        SpoolFixture fixture;
        FakeSteps fake;
        QDir(fixture.spool()).removeRecursively();
        SpoolWatcher watcher(fixture.spool(), fake.steps());
        fake.countWindows(watcher);

        QVERIFY(!QCoro::waitFor(watcher._processSpoolFiles()));
        QVERIFY(!QCoro::waitFor(watcher._processSpoolFiles()));
        QCOMPARE(loggedMessages(), QStringList{QStringLiteral("Spool folder not found: ") + fixture.spool()});

        QDir().mkpath(fixture.spool());
        const QString job = fixture.addJob(QStringLiteral("late.ps"));
        QVERIFY(QCoro::waitFor(watcher._processSpoolFiles()));
        QVERIFY(!QFileInfo::exists(job));
    }

    // Slow jobs and fast ticks: scans overlap all the time, and still each file gets one job.
    void overlappingScansHandleEachFileOnce()
    {
        SpoolFixture fixture;
        FakeSteps fake;
        fake.conversionTime = 120ms;
        fake.handOverTime = 30ms;
        fake.firstWaitsForAnother = true;
        QStringList jobs;
        for (int i = 0; i < 4; ++i)
            jobs.append(fixture.addJob(QStringLiteral("early-%1.ps").arg(i), 100 - i));
        SpoolWatcher watcher(fixture.spool(), fake.steps());
        fake.countWindows(watcher);
        watcher._startPolling(40ms);

        // More files arrive while the first scan is busy.
        QTest::qWait(200);
        for (int i = 0; i < 6; ++i)
            jobs.append(fixture.addJob(QStringLiteral("late-%1.xps").arg(i)));

        QTRY_COMPARE_WITH_TIMEOUT(fake.handedOver.size(), 10, 20000);
        QTRY_VERIFY(watcher.processing().isEmpty());
        watcher.stop();

        for (const QString &job : jobs) {
            QCOMPARE(fixture.logLinesStartingWith(QStringLiteral("Found spool file: ") + job).size(), 1);
            QCOMPARE(fake.handedOver.count(job + QStringLiteral(".pdf")), 1);
            QVERIFY(!QFileInfo::exists(job));
        }
        QCOMPARE(fake.converted.size(), 10);
        QVERIFY(fake.mostRunning > 1);
        // The overlapping scan took the next file, not the one in flight.
        QCOMPARE(fake.converted.mid(0, 2), jobs.mid(0, 2));
        QCOMPARE(fake.windowShown, 10);
    }

    // Jobs that wait for the page keep their scans going. A scan that a later scan has listed the
    // folder after leaves the rest of the jobs to that one once its own job is done: scans do not
    // pile up, one more at each tick, each working through a list of its own, while jobs wait.
    void overtakenScanLeavesTheRestToTheLaterOne()
    {
        SpoolFixture fixture;
        FakeSteps fake;
        fake.holdHandOvers = true;
        QStringList jobs;
        for (int i = 0; i < 4; ++i)
            jobs.append(fixture.addJob(QStringLiteral("job-%1.ps").arg(i), 100 - i));
        SpoolWatcher watcher(fixture.spool(), fake.steps());
        fake.countWindows(watcher);

        bool firstEnded = false;
        bool secondEnded = false;
        QCoro::connect(watcher._processSpoolFiles(), &watcher, [&](bool) { firstEnded = true; });
        QTRY_COMPARE(fake.heldHandOvers.size(), 1);
        QCoro::connect(watcher._processSpoolFiles(), &watcher, [&](bool) { secondEnded = true; });
        QTRY_COMPARE(fake.heldHandOvers.size(), 2);
        QCOMPARE(fake.converted, jobs.mid(0, 2));

        fake.heldHandOvers[0]->finish();
        QTRY_VERIFY(firstEnded);
        QCOMPARE(fake.converted, jobs.mid(0, 2));
        QVERIFY(!secondEnded);

        // The later scan takes the rest, oldest first, each once its job before has ended.
        for (int i = 1; i < jobs.size(); ++i) {
            QTRY_COMPARE(fake.heldHandOvers.size(), i + 1);
            fake.heldHandOvers[i]->finish();
        }
        QTRY_VERIFY(secondEnded);
        QCOMPARE(fake.converted, jobs);
        QCOMPARE(fake.handedOver.size(), jobs.size());
        QVERIFY(watcher.processing().isEmpty());
        for (const QString &job : std::as_const(jobs))
            QVERIFY(!QFileInfo::exists(job));
    }

    // A job written in place piece by piece, as a program that streams its output writes it: no
    // scan takes it while it is written, however often scans come, and one job takes it whole.
    void fileBeingWrittenIsTakenOnlyOnceComplete()
    {
        SpoolFixture fixture;
        FakeSteps fake;
        SpoolWatcher watcher(fixture.spool(), fake.steps());
        fake.countWindows(watcher);
        watcher._startPolling(50ms);

        QFile file(fixture.spoolPath(QStringLiteral("streamed.ps")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray page = QByteArray(64 * 1024, ' ') + "showpage\n";
        for (int piece = 0; piece < 12; ++piece) {
            QCOMPARE(file.write(page), page.size());
            QVERIFY(file.flush());
            QTest::qWait(150);
        }
        QCOMPARE(fake.converted, QStringList());
        file.close();

        QTRY_COMPARE(fake.handedOver.size(), 1);
        QTest::qWait(300);
        watcher.stop();
        QCOMPARE(fake.converted, QStringList{fixture.spoolPath(QStringLiteral("streamed.ps"))});
        QCOMPARE(fake.convertedSizes, QList<qint64>{12 * page.size()});
        // An ordinary job adds nothing to the log.
        QCOMPARE(loggedMessages().size(), 3);
    }

    // The next tick is an hour away: the job is taken by the scan its arrival starts.
    void completedFileIsTakenWithoutWaitingForATick_data()
    {
        QTest::addColumn<bool>("renamedIn");
        QTest::addRow("closed by its writer") << false;
        QTest::addRow("renamed in") << true;
    }

    void completedFileIsTakenWithoutWaitingForATick()
    {
        QFETCH(bool, renamedIn);
        SpoolFixture fixture;
        FakeSteps fake;
        SpoolWatcher watcher(fixture.spool(), fake.steps());
        fake.countWindows(watcher);
        watcher._startPolling(1h);

        // Written just now: only its being complete lets it go.
        const QString job = fixture.spoolPath(QStringLiteral("arrived.ps"));
        if (renamedIn)
            QVERIFY(QFile::rename(fixture.addJob(QStringLiteral("arrived.tmp"), 0), job));
        else
            fixture.addJob(QStringLiteral("arrived.ps"), 0);

        QTRY_COMPARE(fake.handedOver, QStringList{job + QStringLiteral(".pdf")});
        QVERIFY(!QFileInfo::exists(job));
    }

    // A job that arrives while the first scan is still busy does not wait for the first tick: the
    // scan its arrival asked for runs once polling starts.
    void jobArrivingDuringTheFirstScanIsTakenWhenPollingStarts()
    {
        SpoolFixture fixture;
        FakeSteps fake;
        fake.conversionTime = 200ms;
        const QString early = fixture.addJob(QStringLiteral("early.ps"), 100);
        SpoolWatcher watcher(fixture.spool(), fake.steps());
        fake.countWindows(watcher);
        bool firstScanEnded = false;
        QCoro::connect(watcher._processSpoolFiles(), &watcher,
                       [&firstScanEnded](bool) { firstScanEnded = true; });
        QTRY_COMPARE(fake.converted, QStringList{early});

        const QString late = fixture.addJob(QStringLiteral("late.ps"), 0);
        QTRY_VERIFY(firstScanEnded);
        QCOMPARE(fake.converted, QStringList{early});
        watcher._startPolling(1h);

        QTRY_COMPARE(fake.handedOver,
                     (QStringList{early + QStringLiteral(".pdf"), late + QStringLiteral(".pdf")}));
        QVERIFY(!QFileInfo::exists(late));
    }

    // Fifty jobs written in a quick succession: scans started by their arrival run one at a time,
    // so the jobs go one after another, each once.
    void burstOfJobsIsTakenOneScanAtATime()
    {
        SpoolFixture fixture;
        FakeSteps fake;
        fake.conversionTime = 20ms;
        SpoolWatcher watcher(fixture.spool(), fake.steps());
        fake.countWindows(watcher);
        watcher._startPolling(1h);

        QStringList jobs;
        for (int i = 0; i < 50; ++i) {
            jobs.append(fixture.addJob(QStringLiteral("burst-%1.ps").arg(i), 0));
            QTest::qWait(5);
        }

        QTRY_COMPARE_WITH_TIMEOUT(fake.handedOver.size(), 50, 20000);
        QTest::qWait(200);
        watcher.stop();
        QCOMPARE(fake.converted.size(), 50);
        for (const QString &job : std::as_const(jobs))
            QCOMPARE(fake.converted.count(job), 1);
        QCOMPARE(fake.mostRunning, 1);
    }

    // Without events (the folder made again after its watch went, or no watch to be had), the
    // tick still finds the job; written just now and never announced complete, it goes once it
    // has been quiet for a while.
    void ticksFindJobsTheEventsMissed_data()
    {
        QTest::addColumn<bool>("folderMadeAgain");
        QTest::addRow("folder made again") << true;
        QTest::addRow("no folder watch allowed") << false;
    }

    void ticksFindJobsTheEventsMissed()
    {
        QFETCH(bool, folderMadeAgain);
        const bool noWatches = qEnvironmentVariableIsSet("ZENTROVA_TEST_NO_FOLDER_WATCHES");
        if (!folderMadeAgain && !noWatches)
            QSKIP("run by test_spoolwatcher_without_folder_watches, where the system allows no watch");
        SpoolFixture fixture;
        FakeSteps fake;
        SpoolWatcher watcher(fixture.spool(), fake.steps());
        fake.countWindows(watcher);
        watcher._startPolling(1h);
        if (folderMadeAgain) {
            QVERIFY(QDir(fixture.spool()).removeRecursively());
            QTest::qWait(100);
            QVERIFY(QDir().mkpath(fixture.spool()));
        }

        const QString job = fixture.addJob(QStringLiteral("missed.ps"), 0);
        QCoro::waitFor(watcher._processSpoolFiles());
        QTRY_COMPARE(fake.handedOver, QStringList{job + QStringLiteral(".pdf")});

        if (noWatches) {
            QCOMPARE(fixture
                         .logLinesStartingWith(QStringLiteral(
                             "Spool folder not watched, new jobs wait for the "
                             "next regular scan: the system's limit of folder watches is reached"))
                         .size(),
                     1);
        } else {
            // The tick watched the folder again: the next job comes by its event.
            const QString next = fixture.addJob(QStringLiteral("next.ps"), 0);
            QTRY_COMPARE(fake.handedOver.size(), 2);
            QCOMPARE(fake.converted.last(), next);
        }
    }

    // Another process has written the first part of a job and holds it open; the quiet time
    // passes, and still no scan takes it before its writer has closed it.
    void fileHeldOpenByItsWriterWaitsUntilClosed()
    {
        SpoolFixture fixture;
        FakeSteps fake;
        SpoolWatcher watcher(fixture.spool(), fake.steps());
        fake.countWindows(watcher);
        watcher._startPolling(1h);

        const QString job = fixture.spoolPath(QStringLiteral("held.ps"));
        testing::ChildProcess writer;
        writer.start(qEnvironmentVariable("HELDWRITER"), {job});
        QVERIFY2(waitForLine(writer, 30s), qPrintable(writer.errorString()));
        QCOMPARE(writer.readAllStandardOutput().trimmed(), QByteArray("written"));
        QTest::qWait(std::chrono::milliseconds(JobReadiness::QuietTime).count() + 500);
        QCoro::waitFor(watcher._processSpoolFiles());
        QCOMPARE(fake.converted, QStringList());

        writer.closeWriteChannel();
        QVERIFY(waitForEnd(writer, 30s));
        QCOMPARE(writer.exitCode(), 0);
        QCoro::waitFor(watcher._processSpoolFiles());
        QTRY_COMPARE(fake.handedOver, QStringList{job + QStringLiteral(".pdf")});
        QCOMPARE(fake.convertedSizes, QList<qint64>{14});
    }

    // Its writer was not done: the PDF of the first part is not handed over, and the whole file
    // is taken once complete.
    void fileChangedDuringItsConversionIsTakenAgain()
    {
        SpoolFixture fixture;
        FakeSteps fake;
        const QString job = fixture.addJob(QStringLiteral("grown.ps"), 60);
        const qint64 firstSize = QFileInfo(job).size();
        fake.duringConversion = [&](const QString &spool) {
            if (fake.converted.size() > 1)
                return;
            QFile file(spool);
            QVERIFY(file.open(QIODevice::Append));
            file.write("showpage\n");
        };
        SpoolWatcher watcher(fixture.spool(), fake.steps());
        fake.countWindows(watcher);

        QVERIFY(!QCoro::waitFor(watcher._processSpoolFiles()));
        QCOMPARE(fake.handedOver, QStringList());
        QCOMPARE(loggedMessages().last(),
                 QStringLiteral("Spool file changed during its conversion, taken again once complete: ") +
                     job);
        QVERIFY(watcher.processing().isEmpty());

        QVERIFY(QCoro::waitFor(watcher._processSpoolFiles()));
        QCOMPARE(fake.convertedSizes, (QList<qint64>{firstSize, firstSize + 9}));
        QCOMPARE(fake.handedOver, QStringList{job + QStringLiteral(".pdf")});
        QVERIFY(!QFileInfo::exists(job));
    }

    // The page goes away while a job is under way: only a PDF that reached the page lets the
    // spool file go.
    void jobEndingAfterStopKeepsItsFileUnlessHandedOver_data()
    {
        QTest::addColumn<int>("conversionMs");
        QTest::addColumn<int>("handOverMs");
        QTest::addColumn<bool>("reachesPage");
        QTest::addColumn<QString>("lastEntry"); // %1: the spool file
        QTest::addColumn<bool>("fileKept");

        QTest::addRow("conversion ends after stop")
            << 100 << 0 << true << QStringLiteral("Conversion failed for: %1") << true;
        QTest::addRow("misses the page after stop")
            << 0 << 100 << false << QStringLiteral("Spool file kept for the next start: %1") << true;
        QTest::addRow("PDF reaches the page after stop")
            << 0 << 100 << true << QStringLiteral("Deleted source: %1") << false;
    }

    void jobEndingAfterStopKeepsItsFileUnlessHandedOver()
    {
        QFETCH(int, conversionMs);
        QFETCH(int, handOverMs);
        QFETCH(bool, reachesPage);
        QFETCH(QString, lastEntry);
        QFETCH(bool, fileKept);

        SpoolFixture fixture;
        FakeSteps fake;
        fake.conversionTime = std::chrono::milliseconds(conversionMs);
        fake.handOverTime = std::chrono::milliseconds(handOverMs);
        if (!reachesPage)
            fake.handOverMiss = QStringLiteral("the page is gone");
        const QString job = fixture.addJob(QStringLiteral("late.ps"));
        SpoolWatcher watcher(fixture.spool(), fake.steps(), HoldBack{1h, 1h, 1h});
        fake.countWindows(watcher);

        auto scan = watcher._processSpoolFiles();
        if (handOverMs > 0)
            QTRY_VERIFY(!fake.converted.isEmpty());
        watcher.stop();
        QCOMPARE(QCoro::waitFor(scan), !fileKept);
        QCOMPARE(QFileInfo::exists(job), fileKept);
        QCOMPARE(loggedMessages().last(), lastEntry.arg(job));
        QCOMPARE(fake.handedOver.size(), conversionMs > 0 ? 0 : 1);
        QVERIFY(watcher.processing().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSpoolWatcher)
#include "test_spoolwatcher.moc"
