#include "pipeline/converter.h"

#include "core/diagnosticlog.h"
#include "core/failure.h"
#include "core/signalwait.h"
#include "pipeline/childprocess.h"
#include "pipeline/converterstream.h"
#include "pipeline/convertertemporaryfolders.h"
#include "pipeline/jobkind.h"
#include "pipeline/pdfoutput.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

namespace zentrova {

namespace {

struct Job {
    QString converter;
    ConverterArguments arguments;
    QString label;
    QString spoolPath;
    QString outputPath;
    std::chrono::milliseconds timeLimit;
    bool isXps = false;
};

// The conversion may end while the process is still emitting one of its own signals.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};
using ProcessPointer = std::unique_ptr<QProcess, DeleteLater>;

QCoro::Task<std::optional<QString>> noPdf()
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> pdfReady(QString pdfPath)
{
    co_return pdfPath;
}

qint64 spoolFileSize(const QString &spoolPath)
{
    const QFileInfo info(spoolPath);
    if (!info.exists())
        throw Failure(QStringLiteral("Could not find file '") + spoolPath + QLatin1Char('\''));
    return info.size();
}

// An output file left by an earlier attempt would otherwise pass for this job's result when the
// converter writes nothing. A link is removed too rather than written through.
void removeEarlierOutput(const QString &outputPath)
{
    const QFileInfo info(outputPath);
    if (!info.exists() && !info.isSymLink())
        return;
    QFile file(outputPath);
    if (!file.remove())
        throw Failure(QStringLiteral("Could not remove the earlier output file '") + outputPath +
                      QStringLiteral("': ") + file.errorString());
}

// True when the process has ended, or failed to start, within the limit.
QCoro::Task<bool> endsWithin(QProcess *process, std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    while (process->state() != QProcess::NotRunning) {
        if (deadline.hasExpired())
            co_return false;
        const auto remaining =
            std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
        co_await SignalWait(process, &QProcess::stateChanged, remaining);
    }
    co_return true;
}

// Kills the process and waits until it is reaped: only then can it no longer write the output.
QCoro::Task<> stop(QProcess *process)
{
    process->kill();
    while (process->state() != QProcess::NotRunning)
        co_await SignalWait(process, &QProcess::stateChanged);
}

// Ghostscript reads "%d" and the like in the output name as a page-number template; "%%"
// stands for one literal percent sign, so a job named "50% off.ps" still gets its own PDF.
QString outputFileArgument(const QString &outputPath)
{
    return QString(outputPath).replace(QLatin1Char('%'), QLatin1String("%%"));
}

// Where GhostXPS is missing (Debian has none), xpstopdf converts XPS jobs; it takes just the
// input and the output path, neither of them a template.
QStringList converterArguments(const Job &job)
{
    if (job.arguments == ConverterArguments::InputAndOutput)
        return {job.spoolPath, job.outputPath};
    return {QStringLiteral("-dNOPAUSE"),
            QStringLiteral("-dBATCH"),
            QStringLiteral("-sDEVICE=pdfwrite"),
            QStringLiteral("-dEmbedAllFonts=true"),
            QStringLiteral("-sOutputFile=") + outputFileArgument(job.outputPath),
            job.spoolPath};
}

void throwUnlessUtf8(const ConverterStream &stream, const QString &name)
{
    if (!stream.isValidUtf8())
        throw Failure(QStringLiteral("The converter's ") + name + QStringLiteral(" is not valid UTF-8"));
}

QString errorOutputEntry(const QString &label, const ConverterStream &errorOutput)
{
    QString entry = label + QStringLiteral(" stderr: ") + errorOutput.keptText();
    if (errorOutput.droppedBytes() > 0) {
        if (!entry.endsWith(QLatin1Char('\n')))
            entry += QLatin1Char('\n');
        entry += QStringLiteral("[%1 more bytes of error output dropped]").arg(errorOutput.droppedBytes());
    }
    return entry;
}

// xpstopdf leaves out a page it cannot read or draw (a font the document names but does not
// hold, say), says so on a line of its own ("Error rendering page 1: ..."), and still exits
// with 0: the PDF would pass for the job with a page blank or missing.
bool xpsConverterReportsError(const QString &errorText)
{
    const QStringList lines = errorText.split(QLatin1Char('\n'));
    return std::any_of(lines.cbegin(), lines.cend(),
                       [](const QString &line) { return line.startsWith(QLatin1String("Error ")); });
}

// A non-zero exit code, Ghostscript's own word that it stopped (which GhostXPS may print with a
// zero exit code), or the XPS converter's report of a page it left out.
bool reportsError(const Job &job, int exitCode, const ConverterStream &errorOutput)
{
    return exitCode != 0 || errorOutput.keptText().contains(QLatin1String("Unrecoverable error")) ||
           (job.isXps && xpsConverterReportsError(errorOutput.keptText()));
}

// Whether the converter's run left a PDF to hand over; the log says why not.
bool isUsableOutput(const Job &job, int exitCode, const ConverterStream &errorOutput)
{
    const QFileInfo output(job.outputPath);
    if (!output.exists()) {
        _log(QStringLiteral("PDF file not created"));
        return false;
    }
    const qint64 size = output.size();
    _log(QStringLiteral("PDF created: ") + job.outputPath + QStringLiteral(" (") + QString::number(size) +
         QStringLiteral(" bytes)"));
    if (size <= 0) {
        _log(QStringLiteral("PDF is empty (0 bytes)"));
        return false;
    }
    if (!isCompletePdf(job.outputPath)) {
        // Cut short, say by a full disk, even where the converter reports success: no result,
        // and the space it takes is given back for the next attempt.
        _log(QStringLiteral("PDF is incomplete: ") + job.outputPath);
        return false;
    }
    // Ghostscript writes a PDF even when it gives up half-way: a blank page for bytes that are
    // no PostScript, the pages before the error for the rest. Sent, it would pass for what was
    // printed, so it goes nowhere; the job stays for another try.
    if (reportsError(job, exitCode, errorOutput)) {
        _log(QStringLiteral("The converter reported an error, its PDF is not used: ") + job.outputPath);
        return false;
    }
    return true;
}

// The converter's process for the job, not started yet: no input, its own temporary folder, and
// gone with the program.
ProcessPointer converterProcess(const Job &job, const QString &temporaryFolder)
{
    ProcessPointer process(new QProcess);
    process->setProgram(job.converter);
    process->setArguments(converterArguments(job));
    process->setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    setTemporaryFolder(environment, temporaryFolder);
    process->setProcessEnvironment(environment);
    bindToProgramLifetime(*process);
    return process;
}

QCoro::Task<std::optional<QString>> runIn(Job job, QString temporaryFolder)
{
    try {
        // Whatever the converter wrote is its own from here on: a run that does not end in a
        // usable PDF leaves none, on whichever path it fails (a blank page for bytes that are no
        // PostScript would pass for what was printed).
        bool used = false;
        const auto removeUnused = qScopeGuard([&] {
            if (!used)
                QFile::remove(job.outputPath);
        });

        ProcessPointer process = converterProcess(job, temporaryFolder);

        // Both streams are taken as they come: a converter that writes without end must not
        // fill the program's memory.
        ConverterStream standardOutput(0);
        ConverterStream errorOutput(KeptConverterErrorBytes);
        const auto readStreams = [&] {
            standardOutput.append(process->readAllStandardOutput());
            errorOutput.append(process->readAllStandardError());
        };
        const QMetaObject::Connection outputReader =
            QObject::connect(process.get(), &QProcess::readyReadStandardOutput, readStreams);
        const QMetaObject::Connection errorReader =
            QObject::connect(process.get(), &QProcess::readyReadStandardError, readStreams);
        const auto stopReading = qScopeGuard([&] {
            QObject::disconnect(outputReader);
            QObject::disconnect(errorReader);
        });
        process->start(QIODevice::ReadOnly);

        if (!co_await endsWithin(process.get(), job.timeLimit)) {
            // Left running, it would still be writing when the next scan retries the same file.
            co_await stop(process.get());
            _log(job.label + QStringLiteral(" timed out"));
            co_return std::nullopt;
        }
        if (process->error() == QProcess::FailedToStart)
            throw Failure(process->errorString());

        readStreams();
        throwUnlessUtf8(standardOutput, QStringLiteral("output"));
        throwUnlessUtf8(errorOutput, QStringLiteral("error output"));
        _log(job.label + QStringLiteral(" exit: ") + QString::number(process->exitCode()));
        if (errorOutput.droppedBytes() > 0 || !errorOutput.keptText().isEmpty())
            _log(errorOutputEntry(job.label, errorOutput));
        // Whatever a crashed converter left behind is cut off, however large it is.
        if (process->exitStatus() == QProcess::CrashExit)
            throw Failure(QStringLiteral("The converter crashed"));

        if (!isUsableOutput(job, process->exitCode(), errorOutput))
            co_return std::nullopt;
        used = true;
        co_return job.outputPath;
    } catch (const std::exception &failure) {
        _log(job.label + QStringLiteral(" error: ") + QString::fromUtf8(failure.what()));
        co_return std::nullopt;
    }
}

// Ghostscript's safe mode still lets a job read and write in the temporary folder, so each
// conversion gets an empty one of its own, gone with the conversion: a job can neither pull the
// user's temporary files into its PDF nor leave files behind for others. It lies in the user's
// private folder, never in the temporary folder all users share, where another user could plant
// what its removal would follow. What a killed program left behind goes before the next
// conversion. Both removals walk folders of unknown size: they run off the event thread.
QCoro::Task<std::optional<QString>> runConverter(Job job)
{
    QString temporaryFolder;
    try {
        removeEarlierOutput(job.outputPath);
        QCoro::Task<> abandonedRemoval = removeAbandonedConverterFolders();
        co_await std::move(abandonedRemoval);
        temporaryFolder = makeConverterFolder();
    } catch (const std::exception &failure) {
        _log(job.label + QStringLiteral(" error: ") + QString::fromUtf8(failure.what()));
        co_return std::nullopt;
    }
    // Each task is named before it is awaited: g++ 12 mishandles the by-value arguments of a call
    // inside a co_await expression (the conversion crashed on its way out).
    QCoro::Task<std::optional<QString>> conversion = runIn(job, temporaryFolder);
    const std::optional<QString> pdf = co_await std::move(conversion);
    QCoro::Task<> removal = removeConverterFolder(temporaryFolder);
    co_await std::move(removal);
    co_return pdf;
}

// Reads and logs the spool file's size. Read at once, not in a task, so that it happens before
// the caller's next wait.
bool hasContent(const QString &spoolPath)
{
    const qint64 size = spoolFileSize(spoolPath);
    _log(QStringLiteral("Input file size: ") + QString::number(size) + QStringLiteral(" bytes"));
    // Nothing to print: a converter would make a blank page of it. It stays for a later scan.
    if (size == 0) {
        _log(QStringLiteral("Spool file is empty"));
        return false;
    }
    return true;
}

// A PDF job is its own PDF: handed over as it is once it is whole, which a PDF cut short or some
// other file under a PDF's name is not.
QCoro::Task<std::optional<QString>> pdfJob(const QString &spoolPath)
{
    if (!hasContent(spoolPath))
        return noPdf();
    if (!isWholePdf(spoolPath)) {
        _log(QStringLiteral("PDF job is not a whole PDF (no \"%PDF-\" header or no \"%%EOF\" end marker): ") +
             spoolPath);
        return noPdf();
    }
    return pdfReady(spoolPath);
}

} // namespace

PdfConverter::PdfConverter(std::optional<QString> gsPath, std::optional<ConverterProgram> gxps,
                           std::chrono::milliseconds timeLimit)
    : m_gsPath(std::move(gsPath))
    , m_gxps(std::move(gxps))
    , m_timeLimit(timeLimit)
{}

QCoro::Task<std::optional<QString>> PdfConverter::_convertToPdf(const QString &spoolPath) const
{
    const JobKind kind = jobKindOf(spoolPath).value_or(JobKind::PostScript);
    if (kind == JobKind::Pdf)
        return pdfJob(spoolPath);
    const bool isXps = kind == JobKind::Xps;
    const std::optional<ConverterProgram> converter = isXps      ? m_gxps
                                                      : m_gsPath ? std::optional<ConverterProgram>(*m_gsPath)
                                                                 : std::nullopt;
    if (!converter) {
        _log(QStringLiteral("No converter for ") + (isXps ? QStringLiteral("XPS") : QStringLiteral("PS")) +
             QStringLiteral(", skipping"));
        return noPdf();
    }
    if (!hasContent(spoolPath))
        return noPdf();
    return runConverter(Job{converter->path, converter->arguments,
                            isXps ? QStringLiteral("gxps") : QStringLiteral("gs"), spoolPath,
                            pdfPathFor(spoolPath), m_timeLimit, isXps});
}

} // namespace zentrova
