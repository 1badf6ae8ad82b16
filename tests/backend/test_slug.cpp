/*
 * Turns document titles into file-name parts and checks the result byte for byte, then checks how
 * such a part is joined with a job number, a clash count and an ending. Qt Test calls a "_data"
 * slot first and then runs the slot of the same name once for each row, where QFETCH finds the
 * columns by name. The rows share no state, so a new case needs only a new row.
 */
#include "slug.h"

#include <QTest>

using namespace zentrova::backend;

class TestSlug : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void titlesBecomeSafeNames_data()
    {
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<QByteArray>("slug");

        QTest::addRow("kept as it is")
            << QByteArray("Report_2024-03.final") << QByteArray("Report_2024-03.final");
        QTest::addRow("a run of others becomes one '_'") << QByteArray("a  b/\\c") << QByteArray("a_b_c");
        QTest::addRow("slash") << QByteArray("/") << QByteArray("untitled");
        // Dots and slashes at the front are dropped and the inner slash becomes '_', so no step up
        // to a parent folder is left in the name.
        QTest::addRow("path") << QByteArray("../../etc/passwd") << QByteArray("etc_passwd");
        QTest::addRow("dot dot") << QByteArray("..") << QByteArray("untitled");
        QTest::addRow("leading dot") << QByteArray(".hidden") << QByteArray("hidden");
        QTest::addRow("leading dash") << QByteArray("-rf x") << QByteArray("rf_x");
        QTest::addRow("leading mixture") << QByteArray("._- _x") << QByteArray("x");
        // "$(" becomes a '_' that is dropped at the front, while the one made from ")" stays: only
        // the start of a name is trimmed.
        QTest::addRow("command substitution") << QByteArray("$(id)") << QByteArray("id_");
        // A dash is kept inside a name, so the blank before it gives "_-"; the run " ~`" gives the
        // one '_' at the end.
        QTest::addRow("back-quotes") << QByteArray("`rm -rf ~`") << QByteArray("rm_-rf_");
        QTest::addRow("quotes and semicolon") << QByteArray("a'b\";c") << QByteArray("a_b_c");
        QTest::addRow("line breaks and control bytes") << QByteArray("a\nb\tc\x01") << QByteArray("a_b_c_");
        // The work is done on bytes: "üß" is four bytes in UTF-8, yet one run and so one '_'.
        QTest::addRow("non-ASCII letters") << QByteArray("Grüße aus Köln") << QByteArray("Gr_e_aus_K_ln");
        QTest::addRow("only non-ASCII") << QByteArray("東京") << QByteArray("untitled");
        QTest::addRow("empty") << QByteArray("") << QByteArray("untitled");
        QTest::addRow("300 characters") << QByteArray(300, 'x') << QByteArray(64, 'x');
        // Cutting the 73 characters to 64 first would leave only 61 of the 'y' once the three '_'
        // are dropped.
        QTest::addRow("cut after the leading ones are gone")
            << (QByteArray("___") + QByteArray(70, 'y')) << QByteArray(64, 'y');
        // The document's own ending is dropped; the job's file gets ".ps" anyway.
        QTest::addRow("ends in .ps") << QByteArray("letter.ps") << QByteArray("letter");
        QTest::addRow("ends in .pdf") << QByteArray("report.pdf") << QByteArray("report");
        QTest::addRow("ends in .docx, spaces before")
            << QByteArray("Annual report 2024.docx") << QByteArray("Annual_report_2024");
        QTest::addRow("capital ending") << QByteArray("SCAN.JPEG") << QByteArray("SCAN");
        QTest::addRow("five letters: a word, not an ending")
            << QByteArray("Report.final") << QByteArray("Report.final");
        QTest::addRow("ending with a digit") << QByteArray("song.mp3") << QByteArray("song");
        QTest::addRow("only the last ending") << QByteArray("backup.tar.gz") << QByteArray("backup.tar");
        QTest::addRow("digits only: a version") << QByteArray("Version 2.0") << QByteArray("Version_2.0");
        QTest::addRow("ending too long") << QByteArray("notes.backup") << QByteArray("notes.backup");
        QTest::addRow("ending with a space") << QByteArray("a.b c") << QByteArray("a.b_c");
        // With nothing before the dot this is no ending, or the result would be "untitled"; only
        // the leading dot goes.
        QTest::addRow("nothing but an ending") << QByteArray(".pdf") << QByteArray("pdf");
        QTest::addRow("dot at the end") << QByteArray("report.") << QByteArray("report.");
        // The ending has to go before the other bytes are replaced: "_.pdf" trimmed at the front
        // would otherwise come out as "pdf".
        QTest::addRow("only the ending left safe") << QByteArray("東京.pdf") << QByteArray("untitled");
        QTest::addRow("path with an ending")
            << QByteArray("/home/ann/letter.odt") << QByteArray("home_ann_letter");
    }

    void titlesBecomeSafeNames()
    {
        QFETCH(QByteArray, title);
        QFETCH(QByteArray, slug);
        QCOMPARE(QByteArray::fromStdString(titleSlug(title.toStdString())), slug);
    }

    void clashesAreNumbered_data()
    {
        QTest::addColumn<int>("clash");
        QTest::addColumn<QByteArray>("ending");
        QTest::addColumn<QByteArray>("name");

        // Clash 0 adds no number, and the count goes before the ending, which keeps the file type
        // readable.
        QTest::addRow("first") << 0 << QByteArray(".ps") << QByteArray("42-Invoice.ps");
        QTest::addRow("second") << 1 << QByteArray(".ps") << QByteArray("42-Invoice-1.ps");
        QTest::addRow("third") << 2 << QByteArray(".ps") << QByteArray("42-Invoice-2.ps");
        QTest::addRow("first PDF") << 0 << QByteArray(".pdf") << QByteArray("42-Invoice.pdf");
        QTest::addRow("second PDF") << 1 << QByteArray(".pdf") << QByteArray("42-Invoice-1.pdf");
    }

    void clashesAreNumbered()
    {
        QFETCH(int, clash);
        QFETCH(QByteArray, ending);
        QFETCH(QByteArray, name);
        QCOMPARE(QByteArray::fromStdString(jobFileName("42", "Invoice", clash, ending.toStdString())), name);
    }
};

QTEST_GUILESS_MAIN(TestSlug)
#include "test_slug.moc"
