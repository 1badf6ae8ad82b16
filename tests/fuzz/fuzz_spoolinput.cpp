// What the program reads from outside: the names in the spool folder (anyone who may write
// there chooses them, in any bytes), the converter's output streams (whatever the converter
// prints, cut into pieces at any point) and the end of the PDF it wrote.
// The input's first byte picks where the stream is cut and how much of it is kept.
#include "pipeline/converterstream.h"
#include "pipeline/jobkind.h"
#include "pipeline/pdfoutput.h"
#include "pipeline/spoolfilename.h"
#include "pipeline/utf8.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QStringDecoder>

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

using namespace zentrova;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

void checkSpoolName(QByteArrayView name)
{
    const QString escaped = escapedFileName(name);
    require(!hasControlCharacter(escaped));
    if (isUsableFileName(name)) {
        // A usable name is logged as it is and forms a path that names the same bytes.
        require(escaped == QString::fromUtf8(name));
        require(QString::fromUtf8(name).toUtf8() == name);
    }
    Utf8Validator whole;
    whole.feed(name);
    if (isUsableFileName(name))
        require(whole.isValid());
    // The listing reads the kind from the bytes; the program from the decoded name.
    if (isUsableFileName(name))
        require(jobKindOf(name) == jobKindOf(QStringView(QString::fromUtf8(name))));
}

void checkPdfPath(QByteArrayView name)
{
    const QString spoolPath = QStringLiteral("/var/spool/zentrova2/1000/") + QString::fromUtf8(name);
    const QString pdfPath = pdfPathFor(spoolPath);
    const qsizetype folderLength = spoolPath.size() - QFileInfo(spoolPath).fileName().size();
    require(pdfPath.endsWith(QStringLiteral(".pdf")));
    require(pdfPath.first(folderLength) == spoolPath.first(folderLength));
    const QString pdfName = pdfPath.sliced(folderLength);
    require(pdfName.toUtf8().size() <= 255 && !pdfName.contains(QLatin1Char('/')));
    require(pdfName.toUtf8().size() >= 4);
    // Cutting a long name never splits a character in two.
    require(!pdfName.isEmpty() && !pdfName.front().isLowSurrogate());
    for (qsizetype i = 0; i + 1 < pdfName.size(); ++i)
        require(!pdfName[i].isHighSurrogate() || pdfName[i + 1].isLowSurrogate());
    if ((QFileInfo(spoolPath).fileName() + QStringLiteral(".pdf")).toUtf8().size() <= 255)
        require(pdfPath == spoolPath + QStringLiteral(".pdf"));
    // A job's PDF, however its name was made, is never taken for a job of its own.
    if (isPrintJobName(QFileInfo(spoolPath).fileName()))
        require(!isPrintJobName(pdfName));
}

void checkConverterStream(QByteArrayView output, std::uint8_t control)
{
    const qsizetype keptLimit = control % 64;
    const qsizetype cut = output.isEmpty() ? 0 : (control * 7) % (output.size() + 1);
    ConverterStream stream(keptLimit);
    stream.append(output.first(cut));
    stream.append(output.sliced(cut));
    Utf8Validator whole;
    whole.feed(output);
    require(stream.isValidUtf8() == whole.isValid());

    const QString kept = stream.keptText();
    const QByteArray keptBytes = kept.toUtf8();
    require(stream.droppedBytes() >= 0 && stream.droppedBytes() <= output.size());
    require(output.size() - stream.droppedBytes() <= keptLimit);
    if (stream.isValidUtf8()) {
        // What is kept is the stream's start, whole characters only.
        require(QByteArrayView(output).startsWith(keptBytes));
        require(output.size() - stream.droppedBytes() - keptBytes.size() < 4);
    }
}

void checkPdfEnd(QByteArrayView content)
{
    static const int file = ::memfd_create("fuzz-pdf", 0);
    require(file >= 0);
    require(::ftruncate(file, 0) == 0);
    require(::pwrite(file, content.data(), static_cast<size_t>(content.size()), 0) == content.size());
    const QByteArrayView tail = content.size() > 1024 ? content.last(1024) : content;
    require(isCompletePdf(QStringLiteral("/proc/self/fd/%1").arg(file)) == tail.contains("%%EOF"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView input(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size - 1));
    checkSpoolName(input);
    checkPdfPath(input);
    checkConverterStream(input, data[0]);
    checkPdfEnd(input);
    return 0;
}
