#include "pipeline/jobkind.h"
#include "pipeline/pdfoutput.h"
#include "pipeline/pipelineplatform.h"

#include <QFileInfo>
#include <QTest>

using namespace zentrova;

Q_DECLARE_METATYPE(std::optional<JobKind>)

class TestJobKind : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // PDF jobs where the print path drops them; PDFs the program wrote beside a job or kept after
    // sending one are never jobs, whatever case their endings are in.
    void kindFollowsTheEnding_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<JobKind>>("kind");
        const std::optional<JobKind> pdfJob =
            platform::takesPdfJobs() ? std::optional<JobKind>(JobKind::Pdf) : std::nullopt;
        QTest::addRow("PostScript") << QStringLiteral("A.PS") << std::optional<JobKind>(JobKind::PostScript);
        QTest::addRow("XPS") << QStringLiteral("b.Xps") << std::optional<JobKind>(JobKind::Xps);
        QTest::addRow("PDF") << QStringLiteral("12-Invoice 117.pdf") << pdfJob;
        QTest::addRow("PDF, upper case") << QStringLiteral("SCAN.PDF") << pdfJob;
        QTest::addRow("PDF named for a kind") << QStringLiteral("ps.pdf") << pdfJob;
        QTest::addRow("PDF of a PostScript job") << QStringLiteral("job.ps.pdf") << std::optional<JobKind>();
        QTest::addRow("PDF of an XPS job") << QStringLiteral("job.XPS.Pdf") << std::optional<JobKind>();
        QTest::addRow("kept PDF of a PDF job") << QStringLiteral("job.pdf.pdf") << std::optional<JobKind>();
        QTest::addRow("shortened PDF name of an earlier version")
            << QStringLiteral("aaaa~0123abcd.pdf") << std::optional<JobKind>();
        QTest::addRow("digest-like, not lower-case hex") << QStringLiteral("a~0123ABCD.pdf") << pdfJob;
        QTest::addRow("other") << QStringLiteral("d.psx") << std::optional<JobKind>();
        QTest::addRow("bare ending") << QStringLiteral(".pdf") << pdfJob;
    }

    void kindFollowsTheEnding()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<JobKind>, kind);
        QCOMPARE(jobKindOf(QStringView(name)), kind);
        // The folder's bytes give the same answer as the decoded name.
        QCOMPARE(jobKindOf(QByteArrayView(name.toUtf8())), kind);
        QCOMPARE(isPrintJobName(name), kind.has_value());
    }

    // A name too long for ".pdf" gets a shortened PDF name, which must not read as a new job.
    void shortenedPdfNamesAreNoJobs_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addRow("PostScript") << QStringLiteral(".ps");
        QTest::addRow("XPS") << QStringLiteral(".xps");
        // Where ".pdf" is no job's ending, no PDF is made from such a file either.
        if (platform::takesPdfJobs())
            QTest::addRow("PDF") << QStringLiteral(".pdf");
    }

    void shortenedPdfNamesAreNoJobs()
    {
        QFETCH(QString, ending);
        const QString name = QString(255 - ending.size(), QChar(u'j')) + ending;
        const QString pdfName = QFileInfo(pdfPathFor(QStringLiteral("/s/") + name)).fileName();
        QVERIFY(pdfName.toUtf8().size() <= 255);
        QVERIFY2(pdfName.endsWith(ending + QStringLiteral(".pdf")), qPrintable(pdfName));
        QVERIFY(!isPrintJobName(pdfName));
    }
};

QTEST_GUILESS_MAIN(TestJobKind)
#include "test_jobkind.moc"
