#include "pipeline/pdfoutput.h"

#include "pipeline/jobkind.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace zentrova {

namespace {

constexpr qsizetype MaxNameBytes = 255;
// Readers look for the marker within the file's last kilobyte.
constexpr qint64 EndMarkerWindow = 1024;
constexpr QByteArrayView PdfHeader("%PDF-");

} // namespace

QString pdfPathFor(const QString &spoolPath)
{
    const QString pdfPath = spoolPath + QStringLiteral(".pdf");
    const qsizetype nameStart = pdfPath.size() - QFileInfo(pdfPath).fileName().size();
    const QString name = pdfPath.sliced(nameStart);
    if (name.toUtf8().size() <= MaxNameBytes)
        return pdfPath;

    // The shortened name keeps the job's own ending, so that it still reads as a PDF the program
    // made and not as a PDF job of its own.
    const std::optional<JobKind> kind = jobKindOf(QStringView(name).first(name.size() - 4));
    const QString ending =
        QLatin1Char('~') +
        QString::fromLatin1(
            QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(8)) +
        (kind ? QString(jobEnding(*kind)) : QString()) + QStringLiteral(".pdf");
    QString kept = name;
    while (kept.toUtf8().size() + ending.size() > MaxNameBytes)
        kept.chop(kept.size() > 1 && kept.back().isLowSurrogate() ? 2 : 1);
    return pdfPath.first(nameStart) + kept + ending;
}

bool isWholePdf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(PdfHeader.size()) == PdfHeader && isCompletePdf(path);
}

bool isCompletePdf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() > EndMarkerWindow && !file.seek(file.size() - EndMarkerWindow))
        return false;
    return file.read(EndMarkerWindow).contains("%%EOF");
}

} // namespace zentrova
