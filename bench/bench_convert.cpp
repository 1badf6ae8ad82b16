// The program's conversion step against the bare Ghostscript command line on the same job: a
// one-page text job, a twenty-page text job and an image-heavy job of a few megabytes, all made
// here. The bare run is a posix_spawn of the same command with the same arguments, its output
// going nowhere, and a waitpid: what a shell would do. Runs alternate between the two so that
// both see the same machine, and the ratio is the median of each pair's: Ghostscript's own time
// varies by a fifth from run to run on a shared machine, more than the program adds.
//
// Usage: bench_convert [runs]   (default 7)
#include "benchsupport.h"
#include "core/diagnosticlog.h"
#include "pipeline/converter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

using namespace zentrova;
using namespace zentrova::bench;

namespace {

QByteArray textPages(int pages)
{
    QByteArray ps("%!PS-Adobe-3.0\n%%Pages: " + QByteArray::number(pages) +
                  "\n%%EndComments\n/Helvetica findfont 11 scalefont setfont\n");
    for (int page = 1; page <= pages; ++page) {
        ps += "%%Page: " + QByteArray::number(page) + ' ' + QByteArray::number(page) + '\n';
        for (int line = 0; line < 60; ++line) {
            ps += "50 " + QByteArray::number(760 - line * 12) + " moveto (Page " + QByteArray::number(page) +
                  ", line " + QByteArray::number(line + 1) +
                  ": the quick brown fox jumps over the lazy dog, 0123456789.) show\n";
        }
        ps += "showpage\n";
    }
    return ps + "%%EOF\n";
}

// A photo-sized RGB image in hex, as printer drivers send scans and photos: noisy, so that
// neither the job nor the PDF is small.
QByteArray imagePage()
{
    constexpr int width = 1200;
    constexpr int height = 900;
    QByteArray ps(
        "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\ngsave\n36 100 translate 540 405 scale\n" +
        QByteArray::number(width) + ' ' + QByteArray::number(height) + " 8 [" + QByteArray::number(width) +
        " 0 0 -" + QByteArray::number(height) + " 0 " + QByteArray::number(height) +
        "]\ncurrentfile /ASCIIHexDecode filter false 3 colorimage\n");
    QRandomGenerator random(8);
    QByteArray row;
    for (int y = 0; y < height; ++y) {
        row.clear();
        for (int x = 0; x < width; ++x) {
            // A smooth picture with noise on top.
            const int noise = int(random.bounded(48));
            const char rgb[3] = {char((x * 255 / width + noise) & 0xff),
                                 char((y * 255 / height + noise) & 0xff),
                                 char(((x + y) * 127 / width + noise) & 0xff)};
            row += QByteArray(rgb, 3).toHex();
        }
        ps += row + '\n';
    }
    return ps + ">\ngrestore\nshowpage\n%%EOF\n";
}

// Not inlined, so that callgrind can count each alone (--toggle-collect=*timedBare*): the converter
// is the same program either way, and what differs is the work in this process around it.
[[gnu::noinline]] double timedBare(const QString &gs, const QString &job, const QString &output)
{
    const QList<QByteArray> arguments{QFile::encodeName(gs),
                                      "-dNOPAUSE",
                                      "-dBATCH",
                                      "-sDEVICE=pdfwrite",
                                      "-dEmbedAllFonts=true",
                                      "-sOutputFile=" + QFile::encodeName(output),
                                      QFile::encodeName(job)};
    std::vector<char *> argv;
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        qFatal("cannot start %s", argv[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const double elapsed = timer.nsecsElapsed() / 1e6;
    posix_spawn_file_actions_destroy(&actions);
    if (!QFile::exists(output))
        qFatal("the bare converter made no PDF from %s", qPrintable(job));
    return elapsed;
}

[[gnu::noinline]] double timedProgram(const PdfConverter &converter, const QString &job)
{
    QElapsedTimer timer;
    timer.start();
    const std::optional<QString> pdf = await(converter._convertToPdf(job)).value_or(std::nullopt);
    const double elapsed = timer.nsecsElapsed() / 1e6;
    if (!pdf)
        qFatal("the program made no PDF from %s", qPrintable(job));
    return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const QString gs = QStandardPaths::findExecutable(QStringLiteral("gs"));
    if (gs.isEmpty())
        qFatal("gs is not on PATH");

    QTemporaryDir root;
    setLogPath(root.filePath(QStringLiteral("app.log")));
    // The conversions' own folders go in a runtime folder of the run's, as a desktop session's.
    const QString runtime = root.filePath(QStringLiteral("runtime"));
    if (!QDir().mkdir(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        qFatal("cannot make a runtime folder");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const PdfConverter converter(gs, std::nullopt);

    struct Job {
        QString name;
        QByteArray content;
    };
    const std::vector<Job> jobs{{QStringLiteral("text-1-page"), textPages(1)},
                                {QStringLiteral("text-20-pages"), textPages(20)},
                                {QStringLiteral("image"), imagePage()}};

    for (const Job &job : jobs) {
        const QString spoolPath = root.filePath(job.name + QStringLiteral(".ps"));
        QFile file(spoolPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(job.content) != job.content.size())
            qFatal("cannot write %s", qPrintable(spoolPath));
        file.close();
        const QString barePdf = root.filePath(job.name + QStringLiteral(".bare.pdf"));

        // One of each first, not timed, so that neither pays for a cold page cache.
        timedBare(gs, spoolPath, barePdf);
        timedProgram(converter, spoolPath);

        std::vector<double> program;
        std::vector<double> floor;
        std::vector<double> ratios;
        for (int run = 0; run < runs; ++run) {
            QFile::remove(barePdf);
            floor.push_back(timedBare(gs, spoolPath, barePdf));
            program.push_back(timedProgram(converter, spoolPath));
            ratios.push_back(program.back() / floor.back());
        }
        const double programMs = median(program);
        const double floorMs = median(floor);
        const QString size =
            QStringLiteral("%1 (%2 KB)").arg(job.name).arg(double(job.content.size()) / 1024, 0, 'f', 0);
        printRow(QStringLiteral("convert"), size, QString::number(programMs, 'f', 1) + QStringLiteral(" ms"),
                 QString::number(floorMs, 'f', 1) + QStringLiteral(" ms"),
                 QString::number(median(ratios), 'f', 2) + QStringLiteral("x"));
    }
    return 0;
}
