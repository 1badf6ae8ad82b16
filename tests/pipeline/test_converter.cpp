#include "core/diagnosticlog.h"
#include "core/failure.h"
#include "pipeline/converter.h"
#include "pipeline/converterlookup.h"
#include "pipeline/pdfoutput.h"
#include "pipeline/pipelineplatform.h"
#include "pipeline/privatetemporary.h"
#include "support/loggedmessages.h"
#include "support/platformfiles.h"
#include "support/processstate.h"
#include "support/processwait.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOperatingSystemVersion>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zentrova;
using namespace std::chrono_literals;
using zentrova::testing::isProcessRunning;
using zentrova::testing::killProcess;
using zentrova::testing::loggedMessages;
using zentrova::testing::makeSymbolicLink;
using zentrova::testing::waitForEnd;

namespace {

QString fakeConverter()
{
    // An unset variable gives an empty path, which the executable check at the end of init() turns
    // into a failure before the test body runs.
    return qEnvironmentVariable("FAKECONVERTER");
}

// init() unsets these before each row, so a control set by one test can't steer the next. A
// control that a test sets but that is not in this list would stay set for the tests after it.
const QStringList FakeControls = {
    QStringLiteral("FAKECONVERTER_RECORD"),   QStringLiteral("FAKECONVERTER_STDOUT"),
    QStringLiteral("FAKECONVERTER_STDERR"),   QStringLiteral("FAKECONVERTER_PDF_BYTES"),
    QStringLiteral("FAKECONVERTER_DELAY_MS"), QStringLiteral("FAKECONVERTER_EXIT"),
    QStringLiteral("FAKECONVERTER_CONTROL"),  QStringLiteral("FAKECONVERTER_REPEAT"),
    QStringLiteral("FAKECONVERTER_PDF_CUT")};

void setControl(const char *name, const QString &value)
{
    // Changes this process's own environment, which a child gets as a copy when it starts. A call
    // made later has no effect on a converter already running; convertersDieWithTheProgram relies
    // on that.
    qputenv(name, value.toUtf8());
}

QJsonObject lastRecord(const QString &path)
{
    // The record holds one JSON object per line, and the last line is the latest start. A file
    // that can't be opened, or an empty one, gives an empty object, so callers can poll this
    // before the converter has written anything.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Without the trimming, the line end after the last object would make split() return an empty
    // last piece. Splitting an empty text still gives one piece, so last() has something to
    // return.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object();
}

QStringList recordedArguments(const QJsonObject &record)
{
    // Keeps the order of the command line. Entry 0 is the program's own path as it was started,
    // which lets a test tell which of several converters ran.
    QStringList arguments;
    const QJsonArray array = record.value(QStringLiteral("arguments")).toArray();
    for (const QJsonValue &value : array)
        arguments << value.toString();
    return arguments;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // The macro returns from this helper alone: the test is marked as failed, but its caller goes
    // on to the next line. The content reaches the disk when the QFile is destroyed at the end of
    // the function, before a converter is started on it.
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(content);
}

// Zentrova's own temporary folders below the given folder.
QStringList converterFolders(const QString &folder)
{
    // Returns bare names in QDir's default name order, so two results can be compared as lists, as
    // convertersDieWithTheProgram does to see that a folder survived.
    return QDir(folder).entryList({QStringLiteral("zentrova-converter-*")}, QDir::AllEntries | QDir::Hidden);
}

// The text of a PDF's pages, as Ghostscript extracts it.
QString pdfText(const QString &pdf)
{
    testing::ChildProcess extract;
    // "-sOutputFile=-" sends the extracted text to standard output, and "-q" keeps Ghostscript's
    // start-up messages out of it, so what is read back is page text.
    extract.start(QStringLiteral("gs"),
                  {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                   QStringLiteral("-sDEVICE=txtwrite"), QStringLiteral("-sOutputFile=-"), pdf});
    // A run that does not end within 30 seconds gives a null string, which contains none of the
    // texts the callers look for.
    if (!waitForEnd(extract, 30s))
        return {};
    return QString::fromUtf8(extract.readAllStandardOutput());
}

// Runs Ghostscript as the program does, but with the given temporary folder, as it ran before
// each conversion had one of its own.
void runGhostscriptWithTemporaryFolder(const QString &job, const QString &pdf, const QString &folder)
{
    testing::ChildProcess gs;
    // The folder is set in a copy of the environment that goes to this one child. The test process
    // keeps its own TMPDIR, which the conversion that follows depends on.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), folder);
    gs.setProcessEnvironment(environment);
    gs.start(QStringLiteral("gs"),
             {QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"), QStringLiteral("-sDEVICE=pdfwrite"),
              QStringLiteral("-sOutputFile=") + pdf, job});
    QVERIFY(waitForEnd(gs, 30s));
}

// Where the program's own temporary folder is read from, and where a converter reads its own.
#ifdef Q_OS_WIN
const QList<const char *> TemporaryFolderVariables{"TMP", "TEMP"};
#else
const QList<const char *> TemporaryFolderVariables{"TMPDIR"};
#endif
// Where the conversions' own temporary folders go: the user's private folder.
#ifdef Q_OS_WIN
const char *const PrivateFolderVariable = "LOCALAPPDATA";
#else
const char *const PrivateFolderVariable = "XDG_RUNTIME_DIR";
#endif
// Saving and restoring both walk this list, and the saved values are matched to it by position. It
// must stay below the two constants it is built from, since objects in one source file are
// initialised from top to bottom.
const QList<const char *> SetVariables =
    TemporaryFolderVariables + QList<const char *>{PrivateFolderVariable};

// The exit code that a converter's crash leaves: the signal's number, on Windows the code of the
// exception (an access violation) as a signed number.
#ifdef Q_OS_WIN
const QString CrashExitCode = QString::number(static_cast<qint32>(0xC0000005u));
#else
const QString CrashExitCode = QStringLiteral("9");
#endif

// A time limit for a converter that hangs: long enough for the fake to start and record itself
// first, under Wine as well, where starting a program takes the better part of a second.
constexpr std::chrono::milliseconds HangingConverterLimit = 3s;

// A complete one-page program that a real interpreter can run too: realGhostscriptMakesAPdf
// converts it through spoolFile()'s default argument.
const QByteArray SmallPostScriptJob = "%!PS-Adobe-3.0\n"
                                      "/Helvetica findfont 24 scalefont setfont\n"
                                      "72 720 moveto (Zentrova test page) show\n"
                                      "showpage\n";

} // namespace

// Qt Test calls initTestCase() once, then for each test its _data function, and for each row of it
// init(), the test and cleanup(). A _data function therefore runs before init() has made the row's
// folder: before the first test m_dir is still null, so path() and spoolFile() must not be used
// there.
class TestConverter : public QObject {
    Q_OBJECT

private:
    // Replaced by init() for every row. The assignment deletes the previous row's folder with its
    // spool files, log and record, and the last folder goes with the test object.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_record;
    // Holds one value per entry of SetVariables, in the same order. A null array means that the
    // variable was not set, which differs from one set to an empty text.
    QList<QByteArray> m_savedTemporaryFolder;

    QString path(const QString &name) const { return m_dir->filePath(name); }

    QString spoolFile(const QString &name, const QByteArray &content = SmallPostScriptJob)
    {
        // Returns the full path for _convertToPdf(). The default content is not empty because an
        // empty spool file is turned away before a converter starts, which
        // emptySpoolFileIsNotConverted checks.
        const QString file = path(name);
        writeFile(file, content);
        return file;
    }

    QString inputSizeEntry(const QString &file) const
    {
        // Reads the size when it is called, mostly after the conversion, so it also relies on the
        // job file still being there unchanged.
        return QStringLiteral("Input file size: %1 bytes").arg(QFileInfo(file).size());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Must happen before the first init() overwrites the variables; otherwise the test's own
        // folders would be saved as the originals.
        for (const char *variable : SetVariables)
            m_savedTemporaryFolder.append(qgetenv(variable));
    }

    // Each test's folder, with the temporary folder inside it, is made in the system's.
    void cleanup()
    {
        for (qsizetype index = 0; index < SetVariables.size(); ++index) {
            // isNull() rather than isEmpty(): a variable that was set to an empty text is put back
            // as such, and one that did not exist is removed again.
            if (m_savedTemporaryFolder.at(index).isNull())
                qunsetenv(SetVariables.at(index));
            else
                qputenv(SetVariables.at(index), m_savedTemporaryFolder.at(index));
        }
    }

    void init()
    {
        // Comes first, because controls set by the previous row are still in the environment;
        // cleanup() restores the folder variables but leaves these.
        for (const QString &name : FakeControls)
            qunsetenv(name.toLatin1().constData());
        // Must come before the temporary folder variables are changed below. cleanup() has
        // restored them, so the new folder is made in the system's temporary folder and not inside
        // the previous row's, which this assignment deletes.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The program's own temporary folder, to see what conversions leave there.
        QVERIFY(QDir().mkpath(path(QStringLiteral("tmp"))));
        // From here on, code in this process and in its children takes the row's "tmp" folder as
        // the temporary one. The comparison below stops the row if Qt did not pick up the change.
        for (const char *variable : TemporaryFolderVariables)
            qputenv(variable, QDir::toNativeSeparators(path(QStringLiteral("tmp"))).toUtf8());
        QCOMPARE(QDir::tempPath(), path(QStringLiteral("tmp")));
        // The user's private folder, where the conversions' own folders go.
        QVERIFY(QDir().mkdir(path(QStringLiteral("private")),
                             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // Set apart from "tmp" so that a test can tell which of the two folders a conversion used:
        // eachConversionHasAnEmptyTemporaryFolderOfItsOwn expects the conversion's folder here and
        // nothing of it in "tmp".
        qputenv(PrivateFolderVariable, QDir::toNativeSeparators(path(QStringLiteral("private"))).toUtf8());
        // The log lies in the new folder, so a row begins without entries of earlier rows and can
        // compare the complete list of messages.
        setLogPath(path(QStringLiteral("app.log")));
        m_record = path(QStringLiteral("record.jsonl"));
        setControl("FAKECONVERTER_RECORD", m_record);
        QVERIFY(QFileInfo(fakeConverter()).isExecutable());
    }

    void outcomeFollowsTheOutputFileAndTheReportedError_data()
    {
        // The two -1 values act differently: a negative exit code is turned into the control
        // "crash", while a negative PDF size leaves its control unset so that no file is written.
        // A size of 0 does write a file, an empty one.
        QTest::addColumn<int>("exitCode"); // -1: crashed (CrashExitCode is logged)
        QTest::addColumn<int>("pdfBytes"); // -1: no file written
        QTest::addColumn<QString>("stdoutText");
        QTest::addColumn<QString>("stderrText");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QStringList>("entries"); // after the input size; {out} is the output path

        // The output path is not known yet when rows are built, so {out} stays as a marker that
        // the test replaces later. Only %1 is filled here: pdfCreated.arg(1500) gives "PDF
        // created: {out} (1500 bytes)".
        const QString pdfCreated = QStringLiteral("PDF created: {out} (%1 bytes)");
        QTest::addRow("clean run") << 0 << 1500 << QStringLiteral("Page 1") << QString() << true
                                   << QStringList{QStringLiteral("gs exit: 0"), pdfCreated.arg(1500)};
        // Ghostscript writes what it made before it gave up: a PDF that would pass for the job.
        QTest::addRow("non-zero exit with a PDF fails")
            << 1 << 700 << QString() << QStringLiteral("Substituting font Helvetica") << false
            << QStringList{QStringLiteral("gs exit: 1"),
                           QStringLiteral("gs stderr: Substituting font Helvetica"), pdfCreated.arg(700),
                           QStringLiteral("The converter reported an error, its PDF is not used: {out}")};
        // The exit code says success and a PDF exists, so the text on standard error is the one
        // sign of failure. The font notice in the row above fails through its exit code 1, not
        // through its text.
        QTest::addRow("unrecoverable error with exit 0 fails")
            << 0 << 700 << QString()
            << QStringLiteral("GPL Ghostscript 10.00.0: Unrecoverable error, exit code 1") << false
            << QStringList{
                   QStringLiteral("gs exit: 0"),
                   QStringLiteral("gs stderr: GPL Ghostscript 10.00.0: Unrecoverable error, exit code 1"),
                   pdfCreated.arg(700),
                   QStringLiteral("The converter reported an error, its PDF is not used: {out}")};
        // Together with the next row this separates a missing file from an empty one: "PDF file
        // not created" against a creation entry of 0 bytes followed by "PDF is empty".
        QTest::addRow("exit 0 without a file fails")
            << 0 << -1 << QString() << QString() << false
            << QStringList{QStringLiteral("gs exit: 0"), QStringLiteral("PDF file not created")};
        QTest::addRow("empty file fails") << 0 << 0 << QString() << QString() << false
                                          << QStringList{QStringLiteral("gs exit: 0"), pdfCreated.arg(0),
                                                         QStringLiteral("PDF is empty (0 bytes)")};
        // The control is percent-encoded: %0A becomes a line feed. The expected entry keeps both
        // line feeds, including the last one, so the text must be logged without trimming.
        QTest::addRow("error output kept whole")
            << 3 << -1 << QString() << QStringLiteral("Error: /undefined%0Ain --showpage--%0A") << false
            << QStringList{QStringLiteral("gs exit: 3"),
                           QStringLiteral("gs stderr: Error: /undefined\nin --showpage--\n"),
                           QStringLiteral("PDF file not created")};
        QTest::addRow("error output decoded as UTF-8")
            << 0 << 10 << QString() << QStringLiteral("Schrift %C3%BCbersetzt") << true
            << QStringList{QStringLiteral("gs exit: 0"), QStringLiteral("gs stderr: Schrift \u00fcbersetzt"),
                           pdfCreated.arg(10)};
        // The exit code and the error output are logged first and the crash last. There is no "PDF
        // created" entry although 1500 bytes were asked for: after a crash the output file is not
        // considered.
        QTest::addRow("crash fails despite a PDF")
            << -1 << 1500 << QString() << QStringLiteral("Segmentation fault") << false
            << QStringList{QStringLiteral("gs exit: ") + CrashExitCode,
                           QStringLiteral("gs stderr: Segmentation fault"),
                           QStringLiteral("gs error: The converter crashed")};
        // The byte FF occurs nowhere in UTF-8. One error entry replaces the exit code, the error
        // text and the PDF entries, so undecodable output ends the evaluation before these are
        // written.
        QTest::addRow("invalid UTF-8 on stderr fails despite a PDF")
            << 0 << 1500 << QString() << QStringLiteral("bad %FF byte") << false
            << QStringList{QStringLiteral("gs error: The converter's error output is not valid UTF-8")};
        // C3 opens a two-byte character whose second byte never comes. No single byte is wrong
        // here; the fault shows when the stream ends, so the check has to include an unfinished
        // character at the end.
        QTest::addRow("cut-off UTF-8 on stdout fails despite a PDF")
            << 0 << 1500 << QStringLiteral("Seite %C3") << QString() << false
            << QStringList{QStringLiteral("gs error: The converter's output is not valid UTF-8")};
    }

    void outcomeFollowsTheOutputFileAndTheReportedError()
    {
        QFETCH(int, exitCode);
        QFETCH(int, pdfBytes);
        QFETCH(QString, stdoutText);
        QFETCH(QString, stderrText);
        QFETCH(bool, succeeds);
        QFETCH(QStringList, entries);

        setControl("FAKECONVERTER_EXIT", exitCode < 0 ? QStringLiteral("crash") : QString::number(exitCode));
        if (pdfBytes >= 0)
            setControl("FAKECONVERTER_PDF_BYTES", QString::number(pdfBytes));
        if (!stdoutText.isEmpty())
            setControl("FAKECONVERTER_STDOUT", stdoutText);
        if (!stderrText.isEmpty())
            setControl("FAKECONVERTER_STDERR", stderrText);
        const QString job = spoolFile(QStringLiteral("job.ps"));
        const QString output = job + QStringLiteral(".pdf");

        const PdfConverter converter(fakeConverter(), std::nullopt);
        // waitFor() runs an event loop until the task is finished, so the process signals the
        // conversion depends on are delivered while the test waits here.
        const std::optional<QString> result = QCoro::waitFor(converter._convertToPdf(job));

        QCOMPARE(result.has_value(), succeeds);
        if (succeeds)
            QCOMPARE(*result, output);
        QStringList expected{inputSizeEntry(job)};
        // replace() changes the string it is called on, hence the copy of the constant list entry.
        // The size entry comes first in each row, since it is logged before the converter starts.
        for (const QString &entry : entries)
            expected << QString(entry).replace(QStringLiteral("{out}"), output);
        QCOMPARE(loggedMessages(), expected);
        QVERIFY(QFileInfo::exists(job));
        // No PDF that is not the job's whole is left to pass for its result, whichever way the
        // conversion failed.
        QCOMPARE(QFileInfo::exists(output), succeeds);
    }

    void converterGetsExactlyItsArguments_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addRow("plain") << QStringLiteral("job.ps");
        QTest::addRow("spaces") << QStringLiteral("Quarterly report  final.ps");
        QTest::addRow("ampersand") << QStringLiteral("Smith & Sons&.ps");
        QTest::addRow("percent") << QStringLiteral("50% off %1 %PATH%.ps");
        QTest::addRow("apostrophes and caret") << QStringLiteral("it's ^ 'both'.ps");
#ifndef Q_OS_WIN
        // Windows forbids both characters in file names.
        QTest::addRow("quotes") << QStringLiteral("say \"hi\" it's \\\".ps");
#endif
        QTest::addRow("non-ASCII") << QStringLiteral("\u00dcbersicht na\u00efve \u65e5\u672c.xps");
        QTest::addRow("shell characters") << QStringLiteral("$(touch x); `y` & !z! (w).ps");
#ifndef Q_OS_WIN
        // Windows forbids these in file names.
        QTest::addRow("pipe and redirection") << QStringLiteral("$(touch x); `y` | z > w.ps");
#endif
    }

    void converterGetsExactlyItsArguments()
    {
        QFETCH(QString, name);
        setControl("FAKECONVERTER_PDF_BYTES", QStringLiteral("100"));
        const QString job = spoolFile(name);

        const PdfConverter converter(fakeConverter(), fakeConverter());
        const std::optional<QString> result = QCoro::waitFor(converter._convertToPdf(job));

        QCOMPARE(result, std::optional<QString>(job + QStringLiteral(".pdf")));
        // In the output argument each percent sign is doubled, because Ghostscript reads "%d" in
        // an output name as a page number. "50% off %1 %PATH%.ps" is passed as "50%% off %%1
        // %%PATH%%.ps.pdf", while the job's own path, the last argument, stays as it is.
        const QJsonObject record = lastRecord(m_record);
        // The program as the system names it: QProcess hands it over in the native form.
        const QStringList expected{QDir::toNativeSeparators(fakeConverter()),
                                   QStringLiteral("-dNOPAUSE"),
                                   QStringLiteral("-dBATCH"),
                                   QStringLiteral("-sDEVICE=pdfwrite"),
                                   QStringLiteral("-dEmbedAllFonts=true"),
                                   QStringLiteral("-sOutputFile=") +
                                       QString(job).replace(QStringLiteral("%"), QStringLiteral("%%")) +
                                       QStringLiteral(".pdf"),
                                   job};
        QCOMPARE(recordedArguments(record), expected);
        // The converter must find its standard input at the end at once; a program that asks for
        // input would otherwise wait until the time limit.
        QVERIFY(record.value(QStringLiteral("stdinAtEof")).toBool());
        // The file is looked up under the name with single percent signs, so doubling them must
        // not change the name that ends up in the folder.
        QVERIFY(QFileInfo(job + QStringLiteral(".pdf")).size() == 100);
    }

    void jobKindFollowsTheLowerCasedEnding_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tool");
        QTest::addRow("Report.XPS") << QStringLiteral("Report.XPS") << QStringLiteral("gxps");
        QTest::addRow("b.Xps") << QStringLiteral("b.Xps") << QStringLiteral("gxps");
        QTest::addRow("report.ps") << QStringLiteral("report.ps") << QStringLiteral("gs");
        QTest::addRow("REPORT.PS") << QStringLiteral("REPORT.PS") << QStringLiteral("gs");
        // Only the last ending counts: ".prn" is no XPS ending, so the job goes to the PostScript
        // converter although ".xps" appears in its name.
        QTest::addRow("other ending") << QStringLiteral("job.xps.prn") << QStringLiteral("gs");
    }

    void jobKindFollowsTheLowerCasedEnding()
    {
        QFETCH(QString, name);
        QFETCH(QString, tool);
        QVERIFY(QDir().mkpath(path(QStringLiteral("bin"))));
        // Two copies of the same program under different names: the path in argument 0 is what
        // shows which one was chosen. The tool column uses "gs" and "gxps", the prefixes of the
        // log entries, since the file names depend on the platform.
        const QString gs = path(QStringLiteral("bin/") + platform::postScriptConverterNames().constFirst());
        const QString gxps = path(QStringLiteral("bin/") + platform::xpsConverterNames().constFirst());
        QVERIFY(QFile::copy(fakeConverter(), gs));
        QVERIFY(QFile::copy(fakeConverter(), gxps));
        setControl("FAKECONVERTER_PDF_BYTES", QStringLiteral("100"));
        const QString job = spoolFile(name);

        const PdfConverter converter(gs, gxps);
        QVERIFY(QCoro::waitFor(converter._convertToPdf(job)).has_value());

        // value(0) gives an empty string when nothing was recorded, so a converter that never ran
        // shows as a failed comparison and not as an access beyond the list.
        QCOMPARE(recordedArguments(lastRecord(m_record)).value(0),
                 QDir::toNativeSeparators(tool == QLatin1String("gs") ? gs : gxps));
        QVERIFY(loggedMessages().contains(tool + QStringLiteral(" exit: 0")));
        QVERIFY(QFileInfo::exists(job + QStringLiteral(".pdf")));
    }

    void missingConverterSkipsTheJob_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("entry");
        QTest::addRow("PostScript") << QStringLiteral("job.ps")
                                    << QStringLiteral("No converter for PS, skipping");
        QTest::addRow("XPS") << QStringLiteral("job.xps") << QStringLiteral("No converter for XPS, skipping");
    }

    void missingConverterSkipsTheJob()
    {
        QFETCH(QString, name);
        QFETCH(QString, entry);
        const QString job = spoolFile(name);
        // The converter of the other kind is present and must not be used instead.
        const bool isXps = name.endsWith(QLatin1String(".xps"));
        const PdfConverter converter(isXps ? std::optional<QString>(fakeConverter()) : std::nullopt,
                                     isXps ? std::nullopt : std::optional<QString>(fakeConverter()));

        QCOMPARE(QCoro::waitFor(converter._convertToPdf(job)), std::nullopt);
        // The skip entry stands alone, without the input size: whether a converter exists is
        // settled before the size is logged.
        QCOMPARE(loggedMessages(), QStringList{entry});
        QVERIFY(!QFileInfo::exists(m_record));
        QVERIFY(QFileInfo::exists(job));
    }

    void converterThatCannotStartIsAnError()
    {
        const QString job = spoolFile(QStringLiteral("job.xps"));
        // Nothing is created under this path, so a converter is configured but the start itself
        // fails. That is a different case from std::nullopt, where the job is skipped.
        const QString missing = path(QStringLiteral("bin/gxps"));
        const PdfConverter converter(std::nullopt, missing);

        QCOMPARE(QCoro::waitFor(converter._convertToPdf(job)), std::nullopt);
        const QStringList messages = loggedMessages();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.at(0), inputSizeEntry(job));
        QVERIFY2(messages.at(1).startsWith(QStringLiteral("gxps error: ")), qPrintable(messages.at(1)));
        // The reason's wording comes from the system and differs between platforms, so the test
        // asks just for some text after the prefix.
        QVERIFY(messages.at(1).size() > QStringLiteral("gxps error: ").size());
    }

    void earlierOutputNeverPassesForAResult()
    {
        const QString job = spoolFile(QStringLiteral("job.ps"));
        const QString output = job + QStringLiteral(".pdf");
        writeFile(output, "%PDF-1.4 from an earlier attempt");

        const PdfConverter converter(fakeConverter(), std::nullopt);
        QCOMPARE(QCoro::waitFor(converter._convertToPdf(job)), std::nullopt);

        QCOMPARE(loggedMessages(), (QStringList{inputSizeEntry(job), QStringLiteral("gs exit: 0"),
                                                QStringLiteral("PDF file not created")}));
        QVERIFY(!QFileInfo::exists(output));
    }

    void earlierOutputThatCannotBeRemovedStopsTheJob()
    {
        const QString job = spoolFile(QStringLiteral("job.ps"));
        const QString output = job + QStringLiteral(".pdf");
        // A non-empty folder under the output's name resists removal, even for root.
        QVERIFY(QDir().mkpath(output + QStringLiteral("/inside")));
        // Set so that a converter started by mistake would have a PDF to write; the missing record
        // at the end then shows that the job stopped before the start.
        setControl("FAKECONVERTER_PDF_BYTES", QStringLiteral("100"));

        const PdfConverter converter(fakeConverter(), std::nullopt);
        QCOMPARE(QCoro::waitFor(converter._convertToPdf(job)), std::nullopt);

        const QStringList messages = loggedMessages();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.at(0), inputSizeEntry(job));
        // The system's reason follows the quoted path and varies, so the comparison ends at the
        // closing quotation mark.
        QVERIFY2(
            messages.at(1).startsWith(QStringLiteral("gs error: Could not remove the earlier output file '") +
                                      output + QLatin1Char('\'')),
            qPrintable(messages.at(1)));
        QVERIFY(!QFileInfo::exists(m_record));
    }

    void earlierOutputLinkIsRemovedNotWrittenThrough()
    {
        const QString job = spoolFile(QStringLiteral("job.ps"));
        const QString output = job + QStringLiteral(".pdf");
        const QString elsewhere = path(QStringLiteral("precious.txt"));
        writeFile(elsewhere, "keep me");
        if (!makeSymbolicLink(elsewhere, output))
            QSKIP("This system makes no symbolic links here");
        setControl("FAKECONVERTER_PDF_BYTES", QStringLiteral("100"));

        const PdfConverter converter(fakeConverter(), std::nullopt);
        QCOMPARE(QCoro::waitFor(converter._convertToPdf(job)), std::optional<QString>(output));

        // A converter that opened the output path with the link in place would have overwritten
        // the linked file. Both halves are checked: the output is a file of its own, and the
        // link's target still has its content.
        QVERIFY(!QFileInfo(output).isSymLink());
        QFile precious(elsewhere);
        QVERIFY(precious.open(QIODevice::ReadOnly));
        QCOMPARE(precious.readAll(), QByteArray("keep me"));
    }

    void hangingConverterIsStoppedAndItsOutputRemoved()
    {
        setControl("FAKECONVERTER_PDF_BYTES", QStringLiteral("100"));
        setControl("FAKECONVERTER_DELAY_MS", QStringLiteral("hang"));
        const QString job = spoolFile(QStringLiteral("job.ps"));

        const PdfConverter converter(fakeConverter(), std::nullopt, HangingConverterLimit);
        QCOMPARE(QCoro::waitFor(converter._convertToPdf(job)), std::nullopt);

        QCOMPARE(loggedMessages(), (QStringList{inputSizeEntry(job), QStringLiteral("gs timed out")}));
        const qint64 pid = lastRecord(m_record).value(QStringLiteral("pid")).toInteger();
        QVERIFY(pid > 0);
        // Set up before the checks, because a failing QVERIFY returns at once. A converter that
        // was not stopped is then still ended with the test.
        const auto killLeftover = qScopeGuard([pid] { killProcess(pid); });
        // There is no polling here: the process must already be gone when the task completes, not
        // some time later.
        QVERIFY(!isProcessRunning(pid));
        QVERIFY(!QFileInfo::exists(job + QStringLiteral(".pdf")));
        QVERIFY(QFileInfo::exists(job));
    }

    void vanishedSpoolFileFailsTowardsTheCaller()
    {
        const PdfConverter converter(fakeConverter(), fakeConverter());
        // Thrown by the call itself, not later by the task.
        QVERIFY_THROWS_EXCEPTION(Failure, converter._convertToPdf(path(QStringLiteral("gone.ps"))));
        // Not even the size entry was written, since the size of a missing file can't be read.
        QCOMPARE(loggedMessages(), QStringList{});
        QVERIFY(!QFileInfo::exists(m_record));
    }

    void sizeIsReadBeforeTheFirstWait()
    {
        setControl("FAKECONVERTER_PDF_BYTES", QStringLiteral("100"));
        const QString job = spoolFile(QStringLiteral("job.ps"), QByteArray(4321, 'x'));
        const PdfConverter converter(fakeConverter(), std::nullopt);

        // The task is kept without waiting. Everything up to its first suspension has run when the
        // call returns, which the log comparison below makes visible.
        auto conversion = converter._convertToPdf(job);
        // No event has been served yet: the entry was written within the call.
        QCOMPARE(loggedMessages(), QStringList{QStringLiteral("Input file size: 4321 bytes")});
        QVERIFY(!conversion.isReady());
        // Also lets the converter finish before the next init() deletes the folder it works in.
        QVERIFY(QCoro::waitFor(conversion).has_value());
    }

    void eventThreadKeepsServingDuringAConversion()
    {
        setControl("FAKECONVERTER_PDF_BYTES", QStringLiteral("100"));
        setControl("FAKECONVERTER_DELAY_MS", QStringLiteral("1500"));
        const QString job = spoolFile(QStringLiteral("job.ps"));
        // Destroyed right after the call: the running conversion must not depend on it.
        auto converter = std::make_unique<PdfConverter>(fakeConverter(), std::nullopt);
        auto conversion = converter->_convertToPdf(job);
        converter.reset();

        int ticksWhileConverting = 0;
        QTimer ticker;
        // Ticks after the task is ready don't count. At one tick per 50 ms, a conversion of 1500
        // ms leaves room for about 30; asking for 3 tolerates a slow machine, while a conversion
        // that blocked this thread would let none through.
        connect(&ticker, &QTimer::timeout, this, [&] {
            if (!conversion.isReady())
                ++ticksWhileConverting;
        });
        ticker.start(50);
        QVERIFY(QCoro::waitFor(conversion).has_value());
        QVERIFY2(ticksWhileConverting >= 3, qPrintable(QString::number(ticksWhileConverting)));
    }

    void convertersDieWithTheProgram_data()
    {
        QTest::addColumn<QString>("howTheProgramEnds");
        QTest::addRow("killed") << QStringLiteral("wait");
        QTest::addRow("exit without waiting") << QStringLiteral("exit");
        QTest::addRow("crashed") << QStringLiteral("crash");
    }

    void convertersDieWithTheProgram()
    {
        QFETCH(QString, howTheProgramEnds);
        setControl("FAKECONVERTER_DELAY_MS", QStringLiteral("hang"));
        const QString job = spoolFile(QStringLiteral("job.ps"));

        testing::ChildProcess program;
        // The conversion runs in a separate process, so that its end can be tested without ending
        // the test. It inherits this process's controls and folder variables and so uses the same
        // record and private folder.
        program.start(qEnvironmentVariable("CONVERTERHOST"), {fakeConverter(), job, howTheProgramEnds});
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(lastRecord(m_record).contains(QStringLiteral("pid")), 10000);
        // The process number has to be read now: the conversions below add records of their own,
        // and lastRecord() would then return one of theirs.
        const qint64 pid = lastRecord(m_record).value(QStringLiteral("pid")).toInteger();
        QVERIFY(isProcessRunning(pid));
        // A converter that outlives the program must not outlive the test as well.
        const auto killLeftover = qScopeGuard([pid] { killProcess(pid); });

        // The running program's conversion folder is its own: another conversion leaves it.
        const QStringList programsFolder = converterFolders(privateTemporaryFolder());
        QCOMPARE(programsFolder.size(), 1);
        // The hanging converter keeps the environment it was started with. Unsetting the control
        // lets the conversions made by this process end normally.
        qunsetenv("FAKECONVERTER_DELAY_MS");
        setControl("FAKECONVERTER_PDF_BYTES", QStringLiteral("100"));
        const PdfConverter converter(fakeConverter(), std::nullopt);
        QVERIFY(QCoro::waitFor(converter._convertToPdf(spoolFile(QStringLiteral("other.ps")))));
        // The same name as before must be the only one: the second conversion has removed its own
        // folder and left the one whose owner is still running.
        QCOMPARE(converterFolders(privateTemporaryFolder()), programsFolder);

        // The "wait" host ends by being killed. The other two read their standard input, and
        // closing it makes them exit or crash by themselves.
        if (howTheProgramEnds == QLatin1String("wait"))
            program.kill();
        else
            program.closeWriteChannel();
        QVERIFY(waitForEnd(program, 10s));
        // The converter may end a moment after its program, so its end is polled. The clean-up
        // below depends on it, as a folder still in use has to be left alone.
        QTRY_VERIFY_WITH_TIMEOUT(!isProcessRunning(pid), 10000);
        // What the ended program left behind goes with the next conversion.
        QVERIFY(QCoro::waitFor(converter._convertToPdf(spoolFile(QStringLiteral("next.ps")))));
        QCOMPARE(converterFolders(privateTemporaryFolder()), QStringList{});
    }

    // Ghostscript that runs out of disk space leaves its PDF cut short and may still exit with 0.
    void pdfCutShortFailsAndIsRemoved()
    {
        setControl("FAKECONVERTER_PDF_BYTES", QStringLiteral("1500"));
        // The file keeps its 1500 bytes but lacks its end, so neither size nor exit code gives the
        // fault away. The creation entry is still logged before the one that calls the PDF
        // incomplete.
        setControl("FAKECONVERTER_PDF_CUT", QStringLiteral("1"));
        const QString job = spoolFile(QStringLiteral("job.ps"));
        const QString output = job + QStringLiteral(".pdf");

        const PdfConverter converter(fakeConverter(), std::nullopt);
        QVERIFY(!QCoro::waitFor(converter._convertToPdf(job)));

        QCOMPARE(loggedMessages(), (QStringList{inputSizeEntry(job), QStringLiteral("gs exit: 0"),
                                                QStringLiteral("PDF created: %1 (1500 bytes)").arg(output),
                                                QStringLiteral("PDF is incomplete: ") + output}));
        QVERIFY(!QFileInfo::exists(output));
        QVERIFY(QFileInfo::exists(job));
    }

    void emptySpoolFileIsNotConverted()
    {
        setControl("FAKECONVERTER_PDF_BYTES", QStringLiteral("1500"));
        const QString job = spoolFile(QStringLiteral("empty.ps"), QByteArray());

        const PdfConverter converter(fakeConverter(), std::nullopt);
        QVERIFY(!QCoro::waitFor(converter._convertToPdf(job)));

        // The size is logged before the job is turned away, and the missing record shows that the
        // converter was not tried although one was available.
        QCOMPARE(loggedMessages(), (QStringList{QStringLiteral("Input file size: 0 bytes"),
                                                QStringLiteral("Spool file is empty")}));
        QVERIFY(!QFileInfo::exists(m_record));
        QVERIFY(QFileInfo::exists(job));
    }

    // A PDF job runs no converter: a whole PDF is its own result, anything else under a PDF's
    // name stays with a log entry that says why.
    void pdfJobIsHandedOverAsItIsWhenWhole_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("whole");
        // Has the header but no "%%EOF", so each row decides about the end marker itself.
        const QByteArray body = "%PDF-1.7\n" + QByteArray(5000, 'x') + "\ntrailer\n<<>>\nstartxref\n9\n";
        QTest::addRow("whole") << body + "%%EOF\n" << true;
        QTest::addRow("marker without a line end") << body + "%%EOF" << true;
        QTest::addRow("cut short") << body << false;
        QTest::addRow("no header") << QByteArray("%!PS\nshowpage\n%%EOF\n") << false;
        QTest::addRow("header not at the start") << " " + body + "%%EOF\n" << false;
        // The marker is there but followed by a line end and 2000 more bytes, which puts it
        // outside the last 1024 bytes where the end of a PDF is looked for.
        QTest::addRow("marker only far from the end") << body + "%%EOF\n" + QByteArray(2000, 'y') << false;
    }

    void pdfJobIsHandedOverAsItIsWhenWhole()
    {
        if (!platform::takesPdfJobs())
            QSKIP("The spool folder holds no PDF jobs here");
        QFETCH(QByteArray, content);
        QFETCH(bool, whole);
        // The upper-case ending checks as well that a PDF job is recognised whatever the case of
        // its name.
        const QString job = spoolFile(QStringLiteral("Invoice 117.PDF"), content);

        const PdfConverter converter(fakeConverter(), fakeConverter());
        const std::optional<QString> result = QCoro::waitFor(converter._convertToPdf(job));

        QVERIFY(!QFileInfo::exists(m_record));
        if (whole) {
            // The result is the job's own path, with no ".pdf" added and no copy made. Callers
            // must therefore expect that the result and the spool file can be the same file.
            QCOMPARE(result, std::optional<QString>(job));
            QCOMPARE(loggedMessages(), QStringList{inputSizeEntry(job)});
        } else {
            QCOMPARE(result, std::nullopt);
            QCOMPARE(loggedMessages(),
                     (QStringList{inputSizeEntry(job),
                                  QStringLiteral("PDF job is not a whole PDF (no \"%PDF-\" header or no "
                                                 "\"%%EOF\" end marker): ") +
                                      job}));
        }
        // Holds for both outcomes: a rejected job stays in the folder byte for byte, just like an
        // accepted one.
        QFile kept(job);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content);
    }

    // The longest name a file may have leaves no room for ".pdf".
    void longestNameGetsAPdfNameThatFits()
    {
        setControl("FAKECONVERTER_PDF_BYTES", QStringLiteral("100"));
        // Each U+00E9 takes two bytes in UTF-8: 5 + 123 * 2 + 4 = 255. The limit counts bytes and
        // not characters, and ".pdf" would make 259. The check below guards this sum against a
        // changed name.
        const QString job =
            spoolFile(QStringLiteral("long-") + QString(123, QChar(0xe9)) + QStringLiteral("x.ps"));
        QCOMPARE(QFileInfo(job).fileName().toUtf8().size(), 255);

        const PdfConverter converter(fakeConverter(), std::nullopt);
        const std::optional<QString> result = QCoro::waitFor(converter._convertToPdf(job));

        // The name is not the job's path plus ".pdf" here, so the expected one comes from
        // pdfPathFor(), the function that shortens it.
        QCOMPARE(result, std::optional<QString>(pdfPathFor(job)));
        QCOMPARE(QFileInfo(*result).size(), 100);
    }

    void errorOutputIsKeptUpToItsLimit_data()
    {
        QTest::addColumn<QString>("text"); // percent-encoded, written `copies` times
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("keptBytes");
        const int limit = int(KeptConverterErrorBytes);
        // "warning" and its line feed are 8 bytes, so 100 copies make 800 and nothing is dropped.
        QTest::addRow("under the limit") << QStringLiteral("warning%0A") << 100 << 800;
        // 16 bytes times a sixteenth of the limit fills it to the last byte. This row must not
        // produce a notice about dropped bytes.
        QTest::addRow("exactly the limit") << QStringLiteral("0123456789abcdef") << limit / 16 << limit;
        // 18 bytes times 20000 are 360000, of which 65536 are kept and 294464 dropped. The cut
        // falls 16 bytes into a line, so the kept text does not end with a line feed.
        QTest::addRow("lines beyond the limit") << QStringLiteral("Error: /undefined%0A") << 20000 << limit;
        // 65,536 is one byte into a three-byte character: that character is dropped whole.
        QTest::addRow("cut inside a character") << QStringLiteral("%E2%82%AC") << 30000 << limit - 1;
    }

    void errorOutputIsKeptUpToItsLimit()
    {
        QFETCH(QString, text);
        QFETCH(int, copies);
        QFETCH(int, keptBytes);
        setControl("FAKECONVERTER_STDERR", text);
        setControl("FAKECONVERTER_REPEAT", QString::number(copies));
        const QString job = spoolFile(QStringLiteral("job.ps"));

        const PdfConverter converter(fakeConverter(), std::nullopt);
        QCOMPARE(QCoro::waitFor(converter._convertToPdf(job)), std::nullopt);

        const QByteArray written = QByteArray::fromPercentEncoding(text.toUtf8()).repeated(copies);
        QString entry = QStringLiteral("gs stderr: ") + QString::fromUtf8(written.left(keptBytes));
        if (written.size() > keptBytes) {
            // The notice gets a line of its own. A line feed is added just when the kept text does
            // not already end with one.
            if (!entry.endsWith(QLatin1Char('\n')))
                entry += QLatin1Char('\n');
            entry +=
                QStringLiteral("[%1 more bytes of error output dropped]").arg(written.size() - keptBytes);
        }
        QCOMPARE(loggedMessages(), (QStringList{inputSizeEntry(job), QStringLiteral("gs exit: 0"), entry,
                                                QStringLiteral("PDF file not created")}));
    }

    void endlessOutputIsReadAndDropped()
    {
        // About 13 MB of multi-byte text, in many reads that split its characters here and there.
        setControl("FAKECONVERTER_STDOUT", QStringLiteral("Seite %C3%BCber %E2%82%AC %F0%9D%84%9E%0A"));
        // The text mixes characters of two, three and four bytes. A read that ends inside one of
        // them must not count as invalid UTF-8, and the reader must keep emptying the pipe, or the
        // converter would block on a full one and never finish.
        setControl("FAKECONVERTER_REPEAT", QStringLiteral("700000"));
        setControl("FAKECONVERTER_PDF_BYTES", QStringLiteral("100"));
        const QString job = spoolFile(QStringLiteral("job.ps"));

        const PdfConverter converter(fakeConverter(), std::nullopt);
        QCOMPARE(QCoro::waitFor(converter._convertToPdf(job)),
                 std::optional<QString>(job + QStringLiteral(".pdf")));

        // Standard output leaves no trace in the log, however long it is; the PDF decides the
        // outcome.
        QCOMPARE(loggedMessages(), (QStringList{inputSizeEntry(job), QStringLiteral("gs exit: 0"),
                                                QStringLiteral("PDF created: %1.pdf (100 bytes)").arg(job)}));
    }

    void eachConversionHasAnEmptyTemporaryFolderOfItsOwn_data()
    {
        QTest::addColumn<QString>("delay");
        QTest::addColumn<QString>("exit");
        QTest::addRow("clean run") << QString() << QStringLiteral("0");
        QTest::addRow("failure") << QString() << QStringLiteral("2");
        QTest::addRow("crash") << QString() << QStringLiteral("crash");
        QTest::addRow("timeout") << QStringLiteral("hang") << QStringLiteral("0");
    }

    void eachConversionHasAnEmptyTemporaryFolderOfItsOwn()
    {
        QFETCH(QString, delay);
        QFETCH(QString, exit);
        setControl("FAKECONVERTER_PDF_BYTES", QStringLiteral("100"));
        setControl("FAKECONVERTER_EXIT", exit);
        if (!delay.isEmpty())
            setControl("FAKECONVERTER_DELAY_MS", delay);
        // Something of the user's in the program's own temporary folder.
        writeFile(QDir::temp().filePath(QStringLiteral("users-file.txt")), "private");
        const QString job = spoolFile(QStringLiteral("job.ps"));

        const PdfConverter converter(fakeConverter(), std::nullopt, HangingConverterLimit);
        // The result is ignored on purpose: the rows succeed, fail, crash and time out, and what
        // is checked is the same folder handling for all of them.
        QCoro::waitFor(converter._convertToPdf(job));

        const QJsonObject record = lastRecord(m_record);
        const QString folder = QDir::fromNativeSeparators(record.value(QStringLiteral("tmpdir")).toString());
        // The folder is the one the converter itself saw in its environment. This check also
        // guards the next one, because a missing record would give 0 entries as well.
        QVERIFY2(folder.startsWith(QDir::fromNativeSeparators(privateTemporaryFolder()) +
                                   QStringLiteral("/zentrova-converter-")),
                 qPrintable(folder));
        QCOMPARE(record.value(QStringLiteral("tmpdirEntries")).toInt(), 0);
        // The folder must be gone when the task completes, on the timeout path too, where the
        // converter has to be stopped first.
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(converterFolders(privateTemporaryFolder()), QStringList{});
        // Nothing of the conversion's in the temporary folder that other users share.
        QCOMPARE(converterFolders(QDir::tempPath()), QStringList{});
    }

    // Ghostscript's safe mode lets a job use the temporary folder; the job must find nothing of
    // the user's there and leave nothing behind.
    void printJobCannotReachTheUsersTemporaryFiles_data()
    {
        QTest::addColumn<QByteArray>("job"); // %TMP% stands for the program's temporary folder
        QTest::addColumn<QString>("writes"); // the file the job tries to write there, if any
        QTest::addRow("reads a file into its page")
            << QByteArray("%!PS\n/Helvetica findfont 14 scalefont setfont 72 700 moveto\n"
                          "(%TMP%/secret.txt) (r) file 100 string readstring pop show\nshowpage\n")
            << QString();
        QTest::addRow("writes a file")
            << QByteArray("%!PS\n(%TMP%/dropped.txt) (w) file dup (planted) writestring closefile\n"
                          "/Helvetica findfont 14 scalefont setfont 72 700 moveto (hello) show\nshowpage\n")
            << QStringLiteral("dropped.txt");
    }

    void printJobCannotReachTheUsersTemporaryFiles()
    {
        QFETCH(QByteArray, job);
        QFETCH(QString, writes);
        const std::optional<QString> gs =
            _findExe(platform::postScriptConverterNames(), path(QStringLiteral("none/")));
        if (!gs && QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows)
            QSKIP("Ghostscript for Windows is not installed here");
        QVERIFY2(gs.has_value(), "Ghostscript (package ghostscript) is not installed");
        const QString temporary = QDir::tempPath();
        writeFile(temporary + QStringLiteral("/secret.txt"), "SECRET-4711");
        // replace() works on the row's local copy, so the data table keeps its marker. The path is
        // only known now, after init() has made the folder.
        const QString spool = spoolFile(QStringLiteral("job.ps"), job.replace("%TMP%", temporary.toUtf8()));
        const QString pdf = spool + QStringLiteral(".pdf");

        // Given the folder as its temporary one, Ghostscript does what the job asks.
        runGhostscriptWithTemporaryFolder(spool, pdf, temporary);
        // This first run proves that the job works when it is given the folder: the secret appears
        // on the page, or the file is planted. Without that, the checks after the real conversion
        // could pass because the job was simply broken.
        if (writes.isEmpty()) {
            QVERIFY(pdfText(pdf).contains(QStringLiteral("SECRET-4711")));
        } else {
            // Checks that the file was written and clears it away in one step, so that a file
            // found after the conversion must come from the conversion.
            QVERIFY(QFile::remove(QDir(temporary).filePath(writes)));
        }
        // Removed for the same reason: the text looked for below must not come from the first
        // run's PDF.
        QVERIFY(QFile::remove(pdf));

        const PdfConverter converter(gs, std::nullopt);
        // Whether a PDF results is not checked; what matters is that the secret, the planted file
        // and the conversion's folder are absent afterwards.
        QCoro::waitFor(converter._convertToPdf(spool));

        QVERIFY(!pdfText(pdf).contains(QStringLiteral("SECRET")));
        if (!writes.isEmpty())
            QVERIFY(!QFileInfo::exists(QDir(temporary).filePath(writes)));
        // Ghostscript refuses the file access and says so in its exit code.
        QVERIFY(loggedMessages().contains(QStringLiteral("gs exit: 1")));
        QCOMPARE(converterFolders(temporary), QStringList{});
        QCOMPARE(converterFolders(privateTemporaryFolder()), QStringList{});
    }

    void xpstopdfGetsTheJobAndThePdfPath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addRow("plain") << QStringLiteral("job.xps");
        QTest::addRow("percent and spaces") << QStringLiteral("50% off %d report.xps");
        QTest::addRow("shell characters") << QStringLiteral("$(touch x); `y` | z > w.XPS");
    }

    void xpstopdfGetsTheJobAndThePdfPath()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows has no fallback XPS converter: GhostXPS ships with the program");
#endif
        QFETCH(QString, name);
        QVERIFY(QDir().mkpath(path(QStringLiteral("bin"))));
        const QString xpstopdf = path(QStringLiteral("bin/xpstopdf"));
        QVERIFY(QFile::link(fakeConverter(), xpstopdf));
        setControl("FAKECONVERTER_PDF_BYTES", QStringLiteral("100"));
        const QString job = spoolFile(name);
        const QString output = job + QStringLiteral(".pdf");

        // InputAndOutput selects the plain form of the command line: job path, then PDF path,
        // without options. The percent signs stay single here, as the row "50% off %d report.xps"
        // shows, unlike in Ghostscript's output argument.
        const PdfConverter converter(fakeConverter(),
                                     ConverterProgram(xpstopdf, ConverterArguments::InputAndOutput));
        QCOMPARE(QCoro::waitFor(converter._convertToPdf(job)), std::optional<QString>(output));

        QCOMPARE(recordedArguments(lastRecord(m_record)), (QStringList{xpstopdf, job, output}));
        // The entries keep the prefix "gxps" although the program is called xpstopdf; it names the
        // kind of converter and not the executable.
        QCOMPARE(loggedMessages(), (QStringList{inputSizeEntry(job), QStringLiteral("gxps exit: 0"),
                                                QStringLiteral("PDF created: %1 (100 bytes)").arg(output)}));
    }

    // xpstopdf leaves out a page it cannot draw (a font the document names but does not hold),
    // says so, and exits with 0 all the same: its report is what tells.
    void xpsConvertersReportOfALeftOutPageFailsTheJob_data()
    {
        QTest::addColumn<QString>("stderrText"); // percent-encoded
        QTest::addColumn<bool>("succeeds");
        QTest::addRow("no report") << QString() << true;
        QTest::addRow("page not drawn")
            << QStringLiteral("Error rendering page 1: Error rendering page /Documents/1/Pages/1.fpage: The "
                              "entry '/Resources/missing.ttf' was not found in archive%0A")
            << false;
        QTest::addRow("page not read") << QStringLiteral("Error getting page 2: broken%0A") << false;
        // The first line is a harmless notice, so the whole error output has to be searched line
        // by line and not just its beginning. The last row shows that such a notice alone does not
        // fail the job.
        QTest::addRow("report on a later line")
            << QStringLiteral("(xpstopdf:4711): a notice%0AError rendering page 3: no font%0A") << false;
        QTest::addRow("a notice alone") << QStringLiteral("(xpstopdf:4711): a notice%0A") << true;
    }

    void xpsConvertersReportOfALeftOutPageFailsTheJob()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows has no fallback XPS converter: GhostXPS ships with the program");
#endif
        QFETCH(QString, stderrText);
        QFETCH(bool, succeeds);
        QVERIFY(QDir().mkpath(path(QStringLiteral("bin"))));
        const QString xpstopdf = path(QStringLiteral("bin/xpstopdf"));
        QVERIFY(QFile::link(fakeConverter(), xpstopdf));
        setControl("FAKECONVERTER_PDF_BYTES", QStringLiteral("700"));
        if (!stderrText.isEmpty())
            setControl("FAKECONVERTER_STDERR", stderrText);
        const QString job = spoolFile(QStringLiteral("report.xps"));
        const QString output = job + QStringLiteral(".pdf");

        const PdfConverter converter(fakeConverter(),
                                     ConverterProgram(xpstopdf, ConverterArguments::InputAndOutput));
        const std::optional<QString> result = QCoro::waitFor(converter._convertToPdf(job));

        QCOMPARE(result, succeeds ? std::optional<QString>(output) : std::nullopt);
        // The exit code is 0 in all rows, so the outcome depends on the error output alone.
        QStringList expected{inputSizeEntry(job), QStringLiteral("gxps exit: 0")};
        if (!stderrText.isEmpty())
            expected << QStringLiteral("gxps stderr: ") +
                            QString::fromUtf8(QByteArray::fromPercentEncoding(stderrText.toUtf8()));
        expected << QStringLiteral("PDF created: %1 (700 bytes)").arg(output);
        // The PDF is logged as created first and then given up, and the check at the end makes
        // sure that the file with the left-out page is removed.
        if (!succeeds)
            expected << QStringLiteral("The converter reported an error, its PDF is not used: ") + output;
        QCOMPARE(loggedMessages(), expected);
        QVERIFY(QFileInfo::exists(job));
        QCOMPARE(QFileInfo::exists(output), succeeds);
    }

    void damagedXpsLeavesTheConvertersReportAndNoPdf_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addRow("not a zip") << QByteArray("this is not an XPS document");
        // The signature of a zip archive's end record followed by 18 zero bytes makes the complete
        // 22-byte record: an archive that can be opened but holds no entries.
        QTest::addRow("zip without a document") << QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    }

    void damagedXpsLeavesTheConvertersReportAndNoPdf()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows has no fallback XPS converter: GhostXPS ships with the program");
#endif
        QFETCH(QByteArray, content);
        const std::optional<ConverterProgram> xpstopdf = _findXpsConverter(path(QStringLiteral("none/")));
        // The messages checked below are xpstopdf's own wording, so finding some other XPS
        // converter would not do. The folder "none/" does not exist, which leaves the system's
        // installed programs to be found.
        QVERIFY2(xpstopdf && xpstopdf->path.endsWith(QStringLiteral("/xpstopdf")),
                 "xpstopdf (package libgxps-utils) is not installed");
        const QString job = spoolFile(QStringLiteral("damaged.xps"), content);

        const PdfConverter converter(std::nullopt, xpstopdf);
        QCOMPARE(QCoro::waitFor(converter._convertToPdf(job)), std::nullopt);

        const QStringList messages = loggedMessages();
        // The four entries are the input size, the exit code, the error output and the missing
        // PDF.
        QCOMPARE(messages.size(), 4);
        QCOMPARE(messages.at(1), QStringLiteral("gxps exit: 1"));
        QVERIFY2(messages.at(2).startsWith(QStringLiteral("gxps stderr: Error creating XPS file")),
                 qPrintable(messages.at(2)));
        QCOMPARE(messages.at(3), QStringLiteral("PDF file not created"));
        QVERIFY(QFileInfo::exists(job));
        QVERIFY(!QFileInfo::exists(job + QStringLiteral(".pdf")));
    }

    void realGhostscriptMakesAPdf()
    {
        // An empty converter folder: Debian's ghostscript on the search path serves.
        const std::optional<QString> gs =
            _findExe(platform::postScriptConverterNames(), path(QStringLiteral("none/")));
        if (!gs && QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows)
            QSKIP("Ghostscript for Windows is not installed here");
        QVERIFY2(gs.has_value(), "Ghostscript (package ghostscript) is not installed");
        // "%" would read as a page-number template if it reached Ghostscript unescaped.
        const QString job = spoolFile(QStringLiteral("Quarterly report & notes 50% %d.ps"));

        const PdfConverter converter(gs, std::nullopt);
        const std::optional<QString> result = QCoro::waitFor(converter._convertToPdf(job));

        QCOMPARE(result, std::optional<QString>(job + QStringLiteral(".pdf")));
        QFile pdf(*result);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.size() > 0);
        // A PDF begins with these five bytes; Ghostscript's exit code alone would not show that
        // the file holds a PDF.
        QVERIFY(pdf.read(5) == "%PDF-");
        const QStringList messages = loggedMessages();
        QCOMPARE(messages.value(0), inputSizeEntry(job));
        QCOMPARE(messages.value(1), QStringLiteral("gs exit: 0"));
        // Taken from the end of the list, because the real Ghostscript may print warnings that add
        // an entry in between. The chained arg() calls work because the job's name holds no
        // percent sign followed by a digit; a "%1" in it would be filled in by the second call.
        QCOMPARE(messages.last(), QStringLiteral("PDF created: %1 (%2 bytes)").arg(*result).arg(pdf.size()));
    }
};

// Starts a QCoreApplication, which provides the event loop the conversions need without requiring
// a display. The .moc file is included below because the class with Q_OBJECT is defined in a
// source file.
QTEST_GUILESS_MAIN(TestConverter)
#include "test_converter.moc"
