/*
 * Checks how job options become a SheetLayout, and how arrangeOnSheets applies it to a PDF:
 * turning pages, placing several on a sheet and drawing borders. makeDocument builds the pages in
 * a QPDF object, arrangeOnSheets changes that same object and returns the number of sheets, and
 * the helpers then read size, turn and placing back from it. Nothing is written to a file in
 * between. Options that cannot be applied are reported on standard error, so the test of the
 * options captures that stream as well.
 */
#include "sheetlayout.h"
#include "sheets.h"

#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cstdio>
#include <regex>
#include <string>
#include <unistd.h>

using namespace zentrova::backend;

namespace {

// What code wrote to standard error meanwhile: the scheduler's log lines of the backend.
template <typename Work> QByteArray standardErrorOf(Work work)
{
    // Text still buffered from before would otherwise end up in the captured file.
    std::fflush(stderr);
    // The stream is redirected at the descriptor, which catches direct writes to it as well as
    // those through stdio. The copy kept here is what puts the old target back.
    const int saved = ::dup(STDERR_FILENO);
    std::FILE *captured = std::tmpfile();
    ::dup2(::fileno(captured), STDERR_FILENO);
    // The work has to return normally, because the lines after it restore standard error.
    work();
    // Flushed while the descriptor still points to the captured file, or the last text would go to
    // the real standard error.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    QByteArray text;
    // The duplicated descriptor shares its file offset with this one, so after the writes it
    // stands at the end of the text.
    std::rewind(captured);
    char buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, captured)) > 0;)
        text.append(buffer, static_cast<qsizetype>(count));
    // Closing also deletes the file, as it came from tmpfile().
    std::fclose(captured);
    return text;
}

// A document of pages of one size ("[0 0 595 842]") and /Rotate, all children of the root, each
// drawing "(Page <n>)".
void makeDocument(QPDF &pdf, int pages, const char *mediaBox, int rotate)
{
    pdf.emptyPDF();
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (int number = 1; number <= pages; ++number) {
        QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page >>"));
        page.replaceKey("/Parent", root);
        page.replaceKey("/MediaBox", QPDFObjectHandle::parse(mediaBox));
        page.replaceKey("/Resources", QPDFObjectHandle::parse("<< >>"));
        // An unturned page gets no /Rotate at all, which rotateOf reads as 0.
        if (rotate != 0)
            page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate));
        page.replaceKey("/Contents", pdf.newStream("BT (Page " + std::to_string(number) + ") Tj ET"));
        kids.appendItem(page);
    }
    root.replaceKey("/Kids", kids);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(pages));
    // The pages were hung into the tree by hand and not through qpdf's page functions, so its
    // cached list of pages has to be renewed before getAllPages is used.
    pdf.updateAllPagesCache();
}

// The size of the box as stored, without regard to /Rotate: a 595x842 page turned by 90 still
// gives "595x842". Rounding lets paper sizes with fractions of a point match whole numbers.
QByteArray boxOf(QPDFPageObjectHelper page)
{
    const QPDFObjectHandle::Rectangle box = page.getMediaBox().getArrayAsRectangle();
    return QByteArray::number(qRound(box.urx - box.llx)) + 'x' +
           QByteArray::number(qRound(box.ury - box.lly));
}

// Looks at the page's own entry only, not at one inherited from a parent node.
int rotateOf(QPDFPageObjectHelper page)
{
    QPDFObjectHandle rotate = page.getObjectHandle().getKey("/Rotate");
    return rotate.isInteger() ? static_cast<int>(rotate.getIntValue()) : 0;
}

// The cells of the sheet the pages were placed in, in the pages' order: "column,row" from the
// top left, read from where the sheet's content puts each page's form XObject.
QByteArrayList cellsOf(QPDFPageObjectHelper sheet, int columns, int rows)
{
    const std::shared_ptr<Buffer> data = sheet.getObjectHandle().getKey("/Contents").getStreamData();
    const std::string content(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
    const QPDFObjectHandle::Rectangle box = sheet.getMediaBox().getArrayAsRectangle();
    const double cellWidth = (box.urx - box.llx) / columns, cellHeight = (box.ury - box.lly) / rows;
    // Matches the last two numbers of a "cm" matrix, its shift in x and y, when the drawing of a
    // page's form follows directly. Other "cm" operators are passed over.
    static const std::regex placed(R"(([-\d.]+) ([-\d.]+) cm\s*/Page\d+ Do)");
    QByteArrayList cells;
    for (auto match = std::sregex_iterator(content.begin(), content.end(), placed);
         match != std::sregex_iterator(); ++match) {
        // The page's lower left corner lies in its cell, centred there.
        const double x = std::stod((*match)[1]) + 1, y = std::stod((*match)[2]) + 1;
        // PDF counts y from the bottom while rows count from the top, hence rows - 1 minus the
        // quotient. On a 595x842 sheet of 2 by 2, cells are 297.5 by 421; a corner at (297.5, 421)
        // becomes (298.5, 422) and gives column 1, row 2 - 1 - 1 = 0. The point added above keeps
        // a corner that rounding put just short of a cell's edge from counting for the
        // neighbouring cell.
        cells << QByteArray::number(int(x / cellWidth)) + ',' +
                     QByteArray::number(rows - 1 - int((y - box.lly) / cellHeight));
    }
    return cells;
}

} // namespace

class TestSheetLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void choicesRead_data()
    {
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<QByteArray>("described");
        QTest::addColumn<int>("quarterTurns");
        QTest::addColumn<QByteArray>("warning"); // empty: none

        QTest::addRow("nothing asked") << QByteArray("job-uuid=urn:uuid:1 PageSize=A4")
                                       << QByteArray("each page as it is") << 0 << QByteArray();
        QTest::addRow("portrait") << QByteArray("orientation-requested=3") << QByteArray("each page as it is")
                                  << 0 << QByteArray();
        // Turns are counted in quarters: 4 gives one, 5 gives three and 6 gives two, which
        // pagesTurned sees as a /Rotate of 90, 270 and 180.
        QTest::addRow("landscape") << QByteArray("orientation-requested=4") << QByteArray("landscape") << 1
                                   << QByteArray();
        QTest::addRow("reverse landscape")
            << QByteArray("orientation-requested=5") << QByteArray("reverse landscape") << 3 << QByteArray();
        QTest::addRow("reverse portrait")
            << QByteArray("orientation-requested=6") << QByteArray("reverse portrait") << 2 << QByteArray();
        QTest::addRow("the older landscape")
            << QByteArray("landscape") << QByteArray("landscape") << 1 << QByteArray();
        QTest::addRow("landscape=false wins over the orientation")
            << QByteArray("landscape=false orientation-requested=4") << QByteArray("each page as it is") << 0
            << QByteArray();
        QTest::addRow("an orientation IPP does not have")
            << QByteArray("orientation-requested=7") << QByteArray("each page as it is") << 0
            << QByteArray("The choice orientation-requested=7 cannot be applied to the PDF");
        QTest::addRow("pages per sheet")
            << QByteArray("number-up=2") << QByteArray("2 pages per sheet lrtb") << 0 << QByteArray();
        // The order is accepted in capitals and described in small letters.
        QTest::addRow("order and border")
            << QByteArray("number-up=16 number-up-layout=BTRL page-border=double-thick")
            << QByteArray("16 pages per sheet btrl with double-thick borders") << 0 << QByteArray();
        QTest::addRow("landscape pages per sheet")
            << QByteArray("orientation-requested=4 number-up=6 number-up-layout=tblr")
            << QByteArray("landscape, 6 pages per sheet tblr") << 1 << QByteArray();
        QTest::addRow("one per sheet")
            << QByteArray("number-up=1") << QByteArray("each page as it is") << 0 << QByteArray();
        QTest::addRow("a number the dialog does not offer")
            << QByteArray("number-up=3") << QByteArray("each page as it is") << 0
            << QByteArray("The choice number-up=3 cannot be applied to the PDF; its pages go one to a sheet");
        // Only the unknown part falls back to its default: the order becomes lrtb, while the 2
        // pages per sheet stay.
        QTest::addRow("an order that is none")
            << QByteArray("number-up=2 number-up-layout=spiral") << QByteArray("2 pages per sheet lrtb") << 0
            << QByteArray("The choice number-up-layout=spiral cannot be applied to the PDF");
        QTest::addRow("a border that is none")
            << QByteArray("number-up=4 page-border=dotted") << QByteArray("4 pages per sheet lrtb") << 0
            << QByteArray("The choice page-border=dotted cannot be applied to the PDF; no border is drawn");
        // The expected text is only the beginning of the message, which is enough because the test
        // compares with startsWith.
        QTest::addRow("a border without pages per sheet")
            << QByteArray("page-border=single") << QByteArray("each page as it is") << 0
            << QByteArray(
                   "The choice page-border=single cannot be applied to the PDF; a border is drawn only");
    }

    void choicesRead()
    {
        QFETCH(QByteArray, options);
        QFETCH(QByteArray, described);
        QFETCH(int, quarterTurns);
        QFETCH(QByteArray, warning);

        SheetLayout layout;
        // Only fromOptions runs while standard error is captured, so what is logged can come from
        // nothing else. The layout is assigned from inside the lambda because standardErrorOf
        // returns the text.
        const QByteArray logged =
            standardErrorOf([&] { layout = SheetLayout::fromOptions(options.toStdString()); });
        QCOMPARE(QByteArray::fromStdString(layout.describe()), described);
        QCOMPARE(layout.quarterTurns(), quarterTurns);
        QCOMPARE(layout.isAsPrinted(), described == "each page as it is");
        // Where no warning is expected, the log has to be completely empty, so a message of
        // another kind fails too.
        if (warning.isEmpty())
            QCOMPARE(logged, QByteArray());
        else
            QVERIFY2(logged.startsWith("WARNING: " + warning), logged.constData());
    }

    // A page laid out as a portrait one is turned as asked, by its /Rotate alone; one that shows
    // as wide as it is tall or wider stays as it is.
    void pagesTurned_data()
    {
        QTest::addColumn<QByteArray>("mediaBox");
        QTest::addColumn<int>("rotate");
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<int>("rotateAfter");

        const QByteArray portrait("[0 0 595 842]"), landscape("[0 0 842 595]");
        QTest::addRow("portrait, landscape asked")
            << portrait << 0 << QByteArray("orientation-requested=4") << 90;
        QTest::addRow("portrait, reverse landscape asked")
            << portrait << 0 << QByteArray("orientation-requested=5") << 270;
        QTest::addRow("portrait, reverse portrait asked")
            << portrait << 0 << QByteArray("orientation-requested=6") << 180;
        QTest::addRow("landscape, landscape asked")
            << landscape << 0 << QByteArray("orientation-requested=4") << 0;
        QTest::addRow("landscape, reverse portrait asked")
            << landscape << 0 << QByteArray("orientation-requested=6") << 0;
        // The box is upright, but its /Rotate of 90 already shows it as 842 wide and 595 tall. It
        // stays at 90 and is not turned on to 180.
        QTest::addRow("a portrait box shown landscape already")
            << portrait << 90 << QByteArray("orientation-requested=4") << 90;
        // The /Rotate of 270 shows this wide box upright, so it is turned: 270 + 90 = 360, which
        // is stored as 0.
        QTest::addRow("a landscape box shown portrait") << landscape << 270 << QByteArray("landscape") << 0;
    }

    void pagesTurned()
    {
        QFETCH(QByteArray, mediaBox);
        QFETCH(int, rotate);
        QFETCH(QByteArray, options);
        QFETCH(int, rotateAfter);

        QPDF pdf;
        makeDocument(pdf, 2, mediaBox.constData(), rotate);
        // Without several pages per sheet each page is a sheet of its own, so 2 pages give 2.
        QCOMPARE(arrangeOnSheets(pdf, SheetLayout::fromOptions(options.toStdString())), 2);
        for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            QCOMPARE(rotateOf(page), rotateAfter);
            // Cuts "595 842" out of "[0 0 595 842]" and makes it "595x842". This fits only boxes
            // that start at 0 0 and have three-digit sides. The box must be the old one, as
            // turning changes /Rotate alone.
            QCOMPARE(boxOf(page), mediaBox.mid(5, 7).replace(' ', 'x'));
        }
    }

    // Pages per sheet: the sheets' size and turn, and the cells the first sheet's pages fill.
    void pagesOnSheets_data()
    {
        QTest::addColumn<QByteArray>("mediaBox");
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<int>("sheets"); // of 7 pages
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<int>("rotate");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QByteArrayList>("cells");

        const QByteArray portrait("[0 0 595 842]"), landscape("[0 0 842 595]");
        // Two upright pages go side by side, so the A4 sheet lies on its long side, 842x595. Pages
        // that are wide themselves go one above the other on an upright sheet, as in the next row.
        QTest::addRow("2, side by side")
            << portrait << QByteArray("number-up=2 PageSize=A4") << 4 << QByteArray("842x595") << 0 << 2 << 1
            << QByteArrayList{"0,0", "1,0"};
        QTest::addRow("2 landscape pages, one above the other")
            << landscape << QByteArray("number-up=2 PageSize=A4") << 4 << QByteArray("595x842") << 0 << 1 << 2
            << QByteArrayList{"0,0", "0,1"};
        // The pages are A4 here, but the sheet follows PageSize: Letter is 612x792, laid on its
        // side 792x612.
        QTest::addRow("2 on Letter paper")
            << portrait << QByteArray("number-up=2 PageSize=Letter") << 4 << QByteArray("792x612") << 0 << 2
            << 1 << QByteArrayList{"0,0", "1,0"};
        QTest::addRow("4 in rows") << portrait << QByteArray("number-up=4") << 2 << QByteArray("595x842") << 0
                                   << 2 << 2 << QByteArrayList{"0,0", "1,0", "0,1", "1,1"};
        // The first two letters give the direction that is filled first. With tbrl the pages run
        // down the right column, 1,0 and 1,1, and then down the left one.
        QTest::addRow("4 in columns from the right")
            << portrait << QByteArray("number-up=4 number-up-layout=tbrl") << 2 << QByteArray("595x842") << 0
            << 2 << 2 << QByteArrayList{"1,0", "1,1", "0,0", "0,1"};
        QTest::addRow("4 in rows from the bottom")
            << portrait << QByteArray("number-up=4 number-up-layout=lrbt") << 2 << QByteArray("595x842") << 0
            << 2 << 2 << QByteArrayList{"0,1", "1,1", "0,0", "1,0"};
        QTest::addRow("6 in rows from the right")
            << portrait << QByteArray("number-up=6 number-up-layout=rltb") << 2 << QByteArray("842x595") << 0
            << 3 << 2 << QByteArrayList{"2,0", "1,0", "0,0", "2,1", "1,1", "0,1"};
        // All 7 pages fit on one sheet and leave two cells empty. Columns fill from the bottom up,
        // so the seventh page is the lowest of the third column, 2,2.
        QTest::addRow("9") << portrait << QByteArray("number-up=9 number-up-layout=btlr") << 1
                           << QByteArray("595x842") << 0 << 3 << 3
                           << QByteArrayList{"0,2", "0,1", "0,0", "1,2", "1,1", "1,0", "2,2"};
        // GTK's landscape job: turned pages, in the order GTK gives for landscape (its lrtb).
        QTest::addRow("2 of a landscape job")
            << portrait << QByteArray("number-up=2 number-up-layout=btlr landscape") << 4
            << QByteArray("842x595") << 90 << 2 << 1 << QByteArrayList{"0,0", "1,0"};
    }

    void pagesOnSheets()
    {
        QFETCH(QByteArray, mediaBox);
        QFETCH(QByteArray, options);
        QFETCH(int, sheets);
        QFETCH(QByteArray, sheet);
        QFETCH(int, rotate);
        QFETCH(int, columns);
        QFETCH(int, rows);
        QFETCH(QByteArrayList, cells);

        QPDF pdf;
        // Seven pages do not divide evenly by any of the grids, so the last sheet is never full: 4
        // sheets of 2 end with 1 page, 2 sheets of 4 with 3, 2 sheets of 6 with 1, and the single
        // sheet of 9 holds 7.
        makeDocument(pdf, 7, mediaBox.constData(), 0);
        QCOMPARE(arrangeOnSheets(pdf, SheetLayout::fromOptions(options.toStdString())), sheets);
        const std::vector<QPDFPageObjectHelper> made = QPDFPageDocumentHelper(pdf).getAllPages();
        QCOMPARE(int(made.size()), sheets);
        for (QPDFPageObjectHelper page : made) {
            QCOMPARE(boxOf(page), sheet);
            QCOMPARE(rotateOf(page), rotate);
        }
        // The grid is passed in from the test data, since cellsOf only sees positions. A sheet
        // laid out on another grid therefore gives other cells than those expected.
        QCOMPARE(cellsOf(made.front(), columns, rows), cells);
        // The last sheet holds what is left of the 7 pages.
        QCOMPARE(int(cellsOf(made.back(), columns, rows).size()), 7 - (sheets - 1) * columns * rows);
    }

    void bordersDrawn_data()
    {
        QTest::addColumn<QByteArray>("border");
        QTest::addColumn<int>("rectangles"); // per page
        QTest::addColumn<QByteArray>("width");

        QTest::addRow("none") << QByteArray("none") << 0 << QByteArray();
        QTest::addRow("single") << QByteArray("single") << 1 << QByteArray("0.500 w");
        QTest::addRow("single-thick") << QByteArray("single-thick") << 1 << QByteArray("1.500 w");
        QTest::addRow("double") << QByteArray("double") << 2 << QByteArray("0.500 w");
        QTest::addRow("double-thick") << QByteArray("double-thick") << 2 << QByteArray("1.500 w");
    }

    void bordersDrawn()
    {
        QFETCH(QByteArray, border);
        QFETCH(int, rectangles);
        QFETCH(QByteArray, width);

        QPDF pdf;
        // Four pages fill exactly one sheet of four, so the first sheet's content holds the
        // borders of all of them.
        makeDocument(pdf, 4, "[0 0 595 842]", 0);
        arrangeOnSheets(pdf, SheetLayout::fromOptions("number-up=4 page-border=" + border.toStdString()));
        const std::shared_ptr<Buffer> data = QPDFPageDocumentHelper(pdf)
                                                 .getAllPages()
                                                 .front()
                                                 .getObjectHandle()
                                                 .getKey("/Contents")
                                                 .getStreamData();
        const QByteArray content(reinterpret_cast<const char *>(data->getBuffer()),
                                 static_cast<qsizetype>(data->getSize()));
        // Counts rectangles that are stroked at once, so one used for clipping or filling does not
        // count. A single border gives 4 on the sheet, a double one 8.
        QCOMPARE(int(content.count(" re S")), 4 * rectangles);
        // The "w" operator sets the line width. Without a border there is no width to look for.
        if (rectangles > 0)
            QVERIFY(content.contains(width));
    }
};

QTEST_GUILESS_MAIN(TestSheetLayout)
#include "test_sheetlayout.moc"
