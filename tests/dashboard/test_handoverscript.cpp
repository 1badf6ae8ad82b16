/*
 * Pins the script that places a PDF in the sending page, as text and without a browser: a fixed
 * prefix, the PDF in Base64, a fixed suffix. One test compares the whole script for a
 * four-character payload; the other builds PDFs of several sizes and checks the length, both ends
 * and that the payload decodes to the same bytes.
 */
#include "dashboard/sendingpage.h"

#include <QTest>

using namespace zentrova;

namespace {

const QString Prefix = QStringLiteral(R"js((function(){try{var b=")js");
const QString Suffix = QStringLiteral(
    R"js(";var c=atob(b);var n=new Array(c.length);for(var i=0;i<c.length;i++)n[i]=c.charCodeAt(i);var arr=new Uint8Array(n);var blob=new Blob([arr],{type:"application/pdf"});var file=new File([blob],"document.pdf",{type:"application/pdf"});var dt=new DataTransfer();dt.items.add(file);document.getElementById("customFile").files=dt.files;document.getElementById("pdfchooser").style.display="none";document.getElementById("druckauftrag-badge").style.display="block";return"OK";}catch(e){return"ERR:"+e.message;}})())js");

// 131 is odd, so 256 bytes in a row hold each byte value once: 7, 138, 13 and so on.
QByteArray bytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char((i * 131 + 7) % 256);
    return data;
}

} // namespace

class TestHandoverScript : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void frameIsExact()
    {
        QCOMPARE(Prefix.size(), 23);
        QCOMPARE(Suffix.size(), 506);
        QCOMPARE(handoverScript(QByteArray("JVBE")), Prefix + QStringLiteral("JVBE") + Suffix);
    }

    void lengthFollowsPdfSize_data()
    {
        QTest::addColumn<qsizetype>("pdfSize");
        QTest::addColumn<qsizetype>("scriptLength");

        // The frame alone is 23 + 506 = 529. Base64 adds four characters for each started group of
        // three bytes: 1 to 3 bytes give 533, 4 give 537.
        QTest::addRow("empty") << qsizetype(0) << qsizetype(529);
        QTest::addRow("1 byte") << qsizetype(1) << qsizetype(533);
        QTest::addRow("2 bytes") << qsizetype(2) << qsizetype(533);
        QTest::addRow("3 bytes") << qsizetype(3) << qsizetype(533);
        QTest::addRow("4 bytes") << qsizetype(4) << qsizetype(537);
        // 1,666,667 groups, the last one padded.
        QTest::addRow("5 MB") << qsizetype(5'000'000) << qsizetype(529 + 6'666'668);
    }

    void lengthFollowsPdfSize()
    {
        QFETCH(qsizetype, pdfSize);
        QFETCH(qsizetype, scriptLength);

        const QByteArray pdf = bytes(pdfSize);
        const QString script = handoverScript(pdf.toBase64());
        QCOMPARE(script.size(), scriptLength);
        QVERIFY(script.startsWith(Prefix));
        QVERIFY(script.endsWith(Suffix));
        // What the page's atob() gets back is the PDF itself.
        const QString base64 = script.mid(Prefix.size(), script.size() - Prefix.size() - Suffix.size());
        // Without the abort option, characters outside the alphabet would be skipped and go
        // unseen.
        const auto decoded =
            QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(decoded);
        QCOMPARE(decoded.decoded, pdf);
        // A line break would end the script's string literal in a syntax error.
        QVERIFY(!base64.contains(QLatin1Char('\n')));
    }
};

QTEST_GUILESS_MAIN(TestHandoverScript)
#include "test_handoverscript.moc"
