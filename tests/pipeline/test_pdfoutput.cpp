/*
 * Checks how a job's PDF is named and how a whole PDF is told from a broken one. The naming tests
 * work on path strings alone and hold pdfPathFor to names of at most 255 bytes that stay distinct.
 * The completeness tests write real files and ask isCompletePdf about them by path.
 */
#include "pipeline/pdfoutput.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace zentrova;

class TestPdfOutput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pdfNameFitsTheFileSystem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("kept");
        QTest::newRow("usual") << QStringLiteral("report 100%.ps") << true;
        // 248 letters and ".ps" make 251 bytes, and ".pdf" brings them to exactly 255.
        QTest::newRow("251 bytes: the PDF's name just fits")
            << QString(248, QLatin1Char('a')) + QStringLiteral(".ps") << true;
        // One byte more: 252 + 4 = 256, so the name has to be shortened.
        QTest::newRow("252 bytes") << QString(249, QLatin1Char('a')) + QStringLiteral(".ps") << false;
        // 1 + 125 * 2 + 4 = 255 bytes. The single "a" in front shifts the two-byte letters, so a
        // cut after an even number of bytes would split one.
        QTest::newRow("255 bytes of two-byte letters")
            << QStringLiteral("a") + QString(125, QChar(0xe9)) + QStringLiteral("b.ps") << false;
        const char32_t printer = U'\U0001F5A8';
        QString printers;
        // 70 letters of four bytes are 280 bytes. In a QString each is a surrogate pair, so a cut
        // between two QChars can split a letter as well.
        for (int i = 0; i < 70; ++i)
            printers += QString::fromUcs4(&printer, 1);
        QTest::newRow("four-byte letters") << printers + QStringLiteral(".ps") << false;
    }

    void pdfNameFitsTheFileSystem()
    {
        QFETCH(QString, name);
        QFETCH(bool, kept);
        const QString spoolPath = QStringLiteral("/var/spool/x/") + name;
        const QString pdfPath = pdfPathFor(spoolPath);

        QVERIFY(pdfPath.startsWith(QStringLiteral("/var/spool/x/")));
        QVERIFY(pdfPath.endsWith(QStringLiteral(".pdf")));
        const QString pdfName = QFileInfo(pdfPath).fileName();
        QVERIFY(pdfName.toUtf8().size() <= 255);
        // Half a surrogate pair does not survive the way to UTF-8 and back, so the two would
        // differ.
        QCOMPARE(QString::fromUtf8(pdfName.toUtf8()), pdfName); // no letter cut in half
        // A shortened name still has to begin like the job's. The rows that are not kept have at
        // least 130 QChars, so taking the first 100 is within range.
        if (kept)
            QCOMPARE(pdfPath, spoolPath + QStringLiteral(".pdf"));
        else
            QVERIFY(pdfName.startsWith(name.first(100)));
    }

    void shortenedNamesStayApart()
    {
        // 260 letters of three bytes are 780 bytes, so the digit that differs lies far beyond any
        // cut. Names that were merely cut off would be the same.
        const QString stem = QStringLiteral("/s/") + QString(260, QChar(0x20ac));
        QCOMPARE(pdfPathFor(stem + QStringLiteral("1.ps")), pdfPathFor(stem + QStringLiteral("1.ps")));
        QVERIFY(pdfPathFor(stem + QStringLiteral("1.ps")) != pdfPathFor(stem + QStringLiteral("2.ps")));
    }

    void completePdfEndsWithItsMarker_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("complete");
        const QByteArray body = "%PDF-1.7\n" + QByteArray(100'000, 'x') + "\nstartxref\n1829\n";
        QTest::newRow("whole") << body + "%%EOF\n" << true;
        QTest::newRow("marker without line end") << body + "%%EOF" << true;
        QTest::newRow("short file") << QByteArray("%PDF-1.7\n%%EOF\r\n") << true;
        // Has the header but ends among the filler bytes, before the marker.
        QTest::newRow("cut short") << body.first(60'000) << false;
        // 5000 bytes follow the marker, so finding it somewhere in the file is not enough.
        QTest::newRow("marker only in the middle") << "%PDF-1.7\n%%EOF\n" + QByteArray(5'000, 'x') << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void completePdfEndsWithItsMarker()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, complete);
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("job.ps.pdf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing writes out what QFile still buffers, before the file is read again by its path.
        file.close();
        QCOMPARE(isCompletePdf(file.fileName()), complete);
    }

    void missingPdfIsNotComplete() { QVERIFY(!isCompletePdf(QStringLiteral("/nonexistent/job.ps.pdf"))); }
};

QTEST_GUILESS_MAIN(TestPdfOutput)
#include "test_pdfoutput.moc"
