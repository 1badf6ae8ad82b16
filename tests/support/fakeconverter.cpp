// A stand-in for Ghostscript and GhostXPS whose behaviour the test chooses. It is run with the
// converters' arguments; the one it acts on is "-sOutputFile=<path>" (with "%%" for "%"). Run
// under the name "xpstopdf" it takes xpstopdf's arguments instead: the input, then the output.
//
// Controls, read from environment variables; a control file named by FAKECONVERTER_CONTROL
// may hold further "NAME=value" lines (same names), which win over the environment, so that
// a test can change the behaviour of a program that is already running.
//
//   FAKECONVERTER_RECORD=<path>    appends one JSON line per run to <path>, before anything
//                                  else: {"pid": n, "arguments": [argv0, ...], "stdinAtEof": b,
//                                  "tmpdir": "<TMPDIR>", "tmpdirEntries": n}
//                                  (stdinAtEof is false when stdin gave data or no end of file
//                                  within 2 s; tmpdirEntries is -1 when TMPDIR is no folder)
//   FAKECONVERTER_STDOUT=<text>    writes <text> to standard output, percent-decoded first, so
//   FAKECONVERTER_STDERR=<text>    that any bytes can be given ("bad %FF byte"); likewise for
//                                  standard error
//   FAKECONVERTER_REPEAT=<n>       writes each of those texts n times over (default 1)
//   FAKECONVERTER_PDF_BYTES=<n>    writes an n-byte file starting with "%PDF-" and, from 10
//                                  bytes on, ending with "%%EOF" to the output path (0: an
//                                  empty file); unset: writes no file
//   FAKECONVERTER_PDF_CUT=1        leaves "%%EOF" off, as a converter cut short does
//   FAKECONVERTER_DELAY_MS=<n>     then waits n ms; "hang" waits until killed
//   FAKECONVERTER_EXIT=<n>         then exits with code n (default 0); "crash" ends it by a
//                                  signal instead (SIGKILL where there is one, so no core file)
//
// Exit code 90 with a message on standard error means the fake itself could not do as told.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcessEnvironment>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

using Controls = QMap<QString, QString>;

const QString Prefix = QStringLiteral("FAKECONVERTER_");

[[noreturn]] void giveUp(const QString &message)
{
    std::fputs(qPrintable(QStringLiteral("fakeconverter: ") + message + QLatin1Char('\n')), stderr);
    std::fflush(stderr);
    std::_Exit(90);
}

Controls readControls()
{
    Controls controls;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QStringList names = environment.keys();
    for (const QString &name : names) {
        if (name.startsWith(Prefix))
            controls.insert(name.mid(Prefix.size()), environment.value(name));
    }
    const QString controlPath = controls.value(QStringLiteral("CONTROL"));
    if (!controlPath.isEmpty()) {
        QFile file(controlPath);
        if (!file.open(QIODevice::ReadOnly))
            giveUp(QStringLiteral("cannot read the control file ") + controlPath);
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals > 0) {
                QString name = line.left(equals).trimmed();
                if (name.startsWith(Prefix))
                    name = name.mid(Prefix.size());
                controls.insert(name, line.mid(equals + 1));
            }
        }
    }
    return controls;
}

// A converter that kept its standard input open would wait on it forever.
bool stdinAtEndOfFile()
{
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> atEnd = promise->get_future();
    std::thread([promise] { promise->set_value(std::fgetc(stdin) == EOF); }).detach();
    return atEnd.wait_for(std::chrono::seconds(2)) == std::future_status::ready && atEnd.get();
}

void record(const QString &path, const QStringList &arguments)
{
    QJsonObject entry;
    entry.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    entry.insert(QStringLiteral("arguments"), QJsonArray::fromStringList(arguments));
    entry.insert(QStringLiteral("stdinAtEof"), stdinAtEndOfFile());
    const QString temporaryFolder = qEnvironmentVariable("TMPDIR");
    const QDir folder(temporaryFolder);
    entry.insert(QStringLiteral("tmpdir"), temporaryFolder);
    entry.insert(
        QStringLiteral("tmpdirEntries"),
        !temporaryFolder.isEmpty() && folder.exists()
            ? folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size()
            : -1);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        giveUp(QStringLiteral("cannot write the record ") + path);
    file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
}

void writeStream(std::FILE *stream, const QString &encoded, int copies)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(encoded.toUtf8());
    for (int copy = 0; copy < copies; ++copy)
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

QString outputPath(const QStringList &arguments)
{
    if (QFileInfo(arguments.value(0)).fileName() == QLatin1String("xpstopdf")) {
        if (arguments.size() != 3)
            giveUp(QStringLiteral("xpstopdf takes the input and the output path"));
        return arguments.at(2);
    }
    const QString option = QStringLiteral("-sOutputFile=");
    for (const QString &argument : arguments) {
        // As the real converters do, "%%" names a literal percent sign.
        if (argument.startsWith(option))
            return argument.mid(option.size()).replace(QLatin1String("%%"), QLatin1String("%"));
    }
    giveUp(QStringLiteral("no -sOutputFile= argument"));
}

void writePdf(const QString &path, qsizetype size, bool cut)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        giveUp(QStringLiteral("cannot write ") + path);
    QByteArray pdf = QByteArray("%PDF-1.4\n% fake\n").leftJustified(size, '%', true);
    const QByteArray end("%%EOF");
    if (size >= 10 && !cut)
        pdf.replace(size - end.size(), end.size(), end);
    file.write(pdf);
}

int number(const Controls &controls, const QString &name, int fallback)
{
    if (!controls.contains(name))
        return fallback;
    bool ok = false;
    const int value = controls.value(name).toInt(&ok);
    if (!ok)
        giveUp(name + QStringLiteral(" is not a number"));
    return value;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const Controls controls = readControls();

    if (controls.contains(QStringLiteral("RECORD")))
        record(controls.value(QStringLiteral("RECORD")), arguments);
    const int copies = number(controls, QStringLiteral("REPEAT"), 1);
    if (controls.contains(QStringLiteral("STDOUT")))
        writeStream(stdout, controls.value(QStringLiteral("STDOUT")), copies);
    if (controls.contains(QStringLiteral("STDERR")))
        writeStream(stderr, controls.value(QStringLiteral("STDERR")), copies);
    if (controls.contains(QStringLiteral("PDF_BYTES")))
        writePdf(outputPath(arguments), number(controls, QStringLiteral("PDF_BYTES"), 0),
                 controls.contains(QStringLiteral("PDF_CUT")));

    if (controls.value(QStringLiteral("DELAY_MS")) == QLatin1String("hang")) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(number(controls, QStringLiteral("DELAY_MS"), 0)));
    if (controls.value(QStringLiteral("EXIT")) == QLatin1String("crash")) {
#ifdef SIGKILL
        std::raise(SIGKILL);
#endif
        std::abort();
    }
    // Not through exit(): the thread that tested stdin may still be blocked in it.
    std::_Exit(number(controls, QStringLiteral("EXIT"), 0));
}
