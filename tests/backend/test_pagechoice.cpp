/*
 * Checks how job options become a PageChoice, and how writeChosenPages cuts the chosen pages out
 * of a PDF. The documents are built with qpdf and handed over as memory files, one descriptor for
 * input and one for output. The output is then read in two ways: through qpdf, for the pages with
 * their widths and fonts, and as raw bytes, for text of pages that should be gone. Further tests
 * cover documents that are refused, the time limit, and telling PDF from PostScript by the first
 * bytes.
 */
#include "backenderror.h"
#include "chosenpages.h"
#include "jobformat.h"
#include "pagechoice.h"
#include "uniquefd.h"

#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/mman.h>

using namespace zentrova::backend;
using namespace std::chrono_literals;

// refusedPdfs has a std::string column, and test data columns go through Qt's metatype system.
Q_DECLARE_METATYPE(std::string)

namespace {

// How the test documents hang their pages, each page drawing "(Page <n>)".
enum class Tree {
    Flat, // every page a child of the root, the root giving the size (100 x 100)
    // Pages 1-5 below a node that gives them 200 x 200, pages 6 to the end below one that
    // gives nothing, so that they take the root's size; the fonts come from the root.
    Nested,
};

// The closing parenthesis right after the number matters to the searches below: "(Page 1)" is not
// found inside "(Page 10)".
std::string pageContent(int number)
{
    return "BT /F1 12 Tf 10 10 Td (Page " + std::to_string(number) + ") Tj ET";
}

// Called with an empty string it gives an empty file to write to, as a write of 0 bytes returns 0
// and passes the check. After a write the file offset stands behind the bytes, so a reader has to
// go back to the start itself.
UniqueFd memoryFile(const std::string &bytes)
{
    UniqueFd file(::memfd_create("pdf", MFD_CLOEXEC));
    if (!file.valid() ||
        ::write(file.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        qFatal("no memory file");
    return file;
}

std::string contentsOf(int fd)
{
    // The offset stands wherever the last write or read left it, so reading begins with a seek to
    // 0. A read error ends the loop like the end of the file does.
    std::string bytes;
    char buffer[65536];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(count));
    return bytes;
}

// linkedPage: a page that page 1 links to (a table of contents does), 0 for none.
std::string makePdf(Tree tree, int pages, int linkedPage = 0)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    // The size and the fonts stand on the root only, and the pages made below have neither of
    // their own. A page taken out of this tree therefore loses both unless its inherited values go
    // with it.
    root.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 100 100]"));
    root.replaceKey("/Resources", QPDFObjectHandle::parse("<< /Font << /F1 << /Type /Font /Subtype /Type1 "
                                                          "/BaseFont /Helvetica >> >> >>"));
    // The node has to be an indirect object, since parent and child refer to each other. Its
    // /Count is left open here and filled in once the pages are hung.
    auto node = [&](QPDFObjectHandle parent) {
        QPDFObjectHandle made = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages >>"));
        made.replaceKey("/Parent", parent);
        made.replaceKey("/Kids", QPDFObjectHandle::newArray());
        return made;
    };
    std::vector<QPDFObjectHandle> parents{root}, made;
    if (tree == Tree::Nested) {
        // The two nodes take the root's place as parents of pages, and the root's /Kids then lists
        // the nodes instead of pages.
        parents = {node(root), node(root)};
        parents[0].replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 200 200]"));
        root.replaceKey("/Kids", QPDFObjectHandle::newArray(parents));
    }
    for (int number = 1; number <= pages; ++number) {
        // With the nested tree page 5 goes below parents[0] and page 6 below parents[1]; with the
        // flat one every page goes below the root.
        QPDFObjectHandle parent = parents[tree == Tree::Nested && number > 5 ? 1 : 0];
        QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page >>"));
        page.replaceKey("/Parent", parent);
        page.replaceKey("/Contents", pdf.newStream(pageContent(number)));
        // The handle from getKey refers to the same array the parent holds, so appending to it
        // changes the parent.
        parent.getKey("/Kids").appendItem(page);
        made.push_back(page);
    }
    if (linkedPage > 0) {
        QPDFObjectHandle link =
            QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>");
        // The destination refers to the page object itself, which keeps that page reachable from
        // page 1 even when it is no longer in the page tree. Pages count from 1 and the vector
        // from 0, hence the - 1.
        link.replaceKey(
            "/Dest", QPDFObjectHandle::newArray({made[linkedPage - 1], QPDFObjectHandle::newName("/Fit")}));
        made[0].replaceKey("/Annots", QPDFObjectHandle::newArray({link}));
    }
    for (QPDFObjectHandle parent : parents)
        parent.replaceKey("/Count", QPDFObjectHandle::newInteger(parent.getKey("/Kids").getArrayNItems()));
    // /Count is the number of pages below a node, not of its direct children. With 10 nested pages
    // each node has 5, while the root has 2 children but needs 10. The loop above leaves the root
    // out in this case, as it is not among the parents.
    if (tree == Tree::Nested)
        root.replaceKey("/Count", QPDFObjectHandle::newInteger(pages));

    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // Page contents stay plain text in the bytes, so that "(Page 3)" can be searched for without
    // decoding a stream.
    writer.setCompressStreams(false);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char *>(buffer->getBuffer()), buffer->getSize());
}

// Each page of the PDF as "<n>:<width>": the number it draws and the width it is shown at.
QByteArrayList pagesOf(const std::string &bytes)
{
    QPDF pdf;
    // qpdf reads from this memory without copying it, so bytes has to outlive pdf.
    pdf.processMemoryFile("chosen", bytes.data(), bytes.size());
    QByteArrayList pages;
    for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        const std::shared_ptr<Buffer> data = page.getObjectHandle().getKey("/Contents").getStreamData();
        const std::string content(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
        // The 6 skips "(Page " itself, so the text from there to the next ")" is the number alone.
        const std::size_t start = content.find("(Page ") + 6;
        const QByteArray number =
            QByteArray::fromStdString(content.substr(start, content.find(')', start) - start));
        // getMediaBox also finds a box inherited from a parent node. Page 4 of the nested tree is
        // 200 wide and comes out as "4:200".
        const QPDFObjectHandle::Rectangle box = page.getMediaBox().getArrayAsRectangle();
        pages << QByteArray(number).append(':').append(QByteArray::number(box.urx - box.llx));
        // A page whose fonts were lost gets a suffix that no expected value has, so the comparison
        // fails and its message tells why.
        if (page.getAttribute("/Resources", false).getKey("/Font").getKey("/F1").isNull())
            pages.last() += " without its font";
    }
    return pages;
}

} // namespace

class TestPageChoice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pagesChosen_data()
    {
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<QList<int>>("chosen"); // of pages 1 to 10
        QTest::addColumn<QByteArray>("described");

        const QList<int> every{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        QTest::addRow("no choice") << QByteArray("job-uuid=urn:uuid:1 finishings=3") << every
                                   << QByteArray("all pages");
        QTest::addRow("as the scheduler writes lp -P 2-3")
            << QByteArray("page-ranges=2-3 number-up=1") << QList<int>{2, 3} << QByteArray("pages 2-3");
        QTest::addRow("several ranges")
            << QByteArray("page-ranges=1-1,4-5,9-9") << QList<int>{1, 4, 5, 9} << QByteArray("pages 1,4-5,9");
        QTest::addRow("single pages and open ends")
            << QByteArray("page-ranges=-2,5,9-") << QList<int>{1, 2, 5, 9, 10}
            << QByteArray("pages 1-2,5,9-");
        // 2147483647 is the largest int and is read as no upper end, which is why the description
        // says "9-" and not the number.
        QTest::addRow("an open end as the scheduler writes it")
            << QByteArray("page-ranges=9-2147483647") << QList<int>{9, 10} << QByteArray("pages 9-");
        // The choice is read without knowing the document's length, so the description keeps the
        // 40 although only pages up to 10 exist.
        QTest::addRow("beyond the document")
            << QByteArray("page-ranges=8-40") << QList<int>{8, 9, 10} << QByteArray("pages 8-40");
        QTest::addRow("odd pages") << QByteArray("page-set=odd") << QList<int>{1, 3, 5, 7, 9}
                                   << QByteArray("all pages, odd ones");
        QTest::addRow("even pages of a range") << QByteArray("page-ranges=3-7 page-set=even")
                                               << QList<int>{4, 6} << QByteArray("pages 3-7, even ones");
        QTest::addRow("page-set all") << QByteArray("page-set=all") << every << QByteArray("all pages");
        QTest::addRow("a quoted value")
            << QByteArray("page-ranges='2-3' media=A4") << QList<int>{2, 3} << QByteArray("pages 2-3");
        // What no scheduler passes on: every page rather than a job lost or cut wrongly.
        QTest::addRow("backwards") << QByteArray("page-ranges=5-2") << every << QByteArray("all pages");
        QTest::addRow("page 0") << QByteArray("page-ranges=0-3") << every << QByteArray("all pages");
        QTest::addRow("words") << QByteArray("page-ranges=two") << every << QByteArray("all pages");
        QTest::addRow("a lone dash") << QByteArray("page-ranges=-") << every << QByteArray("all pages");
        QTest::addRow("empty range") << QByteArray("page-ranges=1,,3") << every << QByteArray("all pages");
        QTest::addRow("trailing comma") << QByteArray("page-ranges=1,") << every << QByteArray("all pages");
        // One more than the largest int. The range is not cut down to fit; the whole option is
        // dropped.
        QTest::addRow("beyond the largest number")
            << QByteArray("page-ranges=1-2147483648") << every << QByteArray("all pages");
        // The scheduler passes only ascending ranges that do not overlap; others choose as they say.
        QTest::addRow("ranges out of order")
            << QByteArray("page-ranges=7-8,2-3") << QList<int>{2, 3, 7, 8} << QByteArray("pages 7-8,2-3");
        // Page 3 lies in all three ranges and is still included once, while the description
        // repeats the ranges as given.
        QTest::addRow("overlapping ranges") << QByteArray("page-ranges=1-4,3-5,3")
                                            << QList<int>{1, 2, 3, 4, 5} << QByteArray("pages 1-4,3-5,3");
        QTest::addRow("odd pages of ranges") << QByteArray("page-ranges=2-4,8-10 page-set=odd")
                                             << QList<int>{3, 9} << QByteArray("pages 2-4,8-10, odd ones");
    }

    void pagesChosen()
    {
        QFETCH(QByteArray, options);
        QFETCH(QList<int>, chosen);
        QFETCH(QByteArray, described);

        const PageChoice choice = PageChoice::fromOptions(options.toStdString());
        QList<int> included;
        // The choice is asked page by page, so the result is in ascending order whatever the order
        // of the ranges. Ranges "7-8,2-3" give 2, 3, 7, 8.
        for (int page = 1; page <= 10; ++page) {
            if (choice.includes(page))
                included << page;
        }
        QCOMPARE(included, chosen);
        // Only the bare "all pages" counts as every page; "all pages, odd ones" must give false.
        QCOMPARE(choice.isEveryPage(), described == "all pages");
        QCOMPARE(QByteArray::fromStdString(choice.describe()), described);
    }

    // The PDF that writeChosenPages makes: the pages chosen, in the document's order, each with
    // the size and fonts it had, and nothing of the pages left out.
    void chosenPagesOfAPdf_data()
    {
        QTest::addColumn<int>("tree");
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<QByteArrayList>("pages");
        QTest::addColumn<int>("linkedPage"); // page 1 links to it; 0: no link

        // The column holds plain ints, and the test casts them back to Tree.
        const int flat = int(Tree::Flat), nested = int(Tree::Nested);
        QTest::addRow("one page") << flat << QByteArray("page-ranges=1") << QByteArrayList{"1:100"} << 0;
        QTest::addRow("the last pages")
            << flat << QByteArray("page-ranges=9-") << QByteArrayList{"9:100", "10:100"} << 0;
        QTest::addRow("beyond the document")
            << flat << QByteArray("page-ranges=10-40") << QByteArrayList{"10:100"} << 0;
        QTest::addRow("ranges out of order, overlapping")
            << flat << QByteArray("page-ranges=7-8,2-3,3")
            << QByteArrayList{"2:100", "3:100", "7:100", "8:100"} << 0;
        QTest::addRow("even pages") << flat << QByteArray("page-set=even page-ranges=3-7")
                                    << QByteArrayList{"4:100", "6:100"} << 0;
        // The range crosses from one node to the other: pages 4 and 5 keep the 200 of their node,
        // pages 6 and 7 the 100 of the root.
        QTest::addRow("pages that inherit from other nodes")
            << nested << QByteArray("page-ranges=4-7") << QByteArrayList{"4:200", "5:200", "6:100", "7:100"}
            << 0;
        QTest::addRow("one page of a nested tree")
            << nested << QByteArray("page-ranges=9") << QByteArrayList{"9:100"} << 0;
        // The page a link names stays in the file, though not among the pages; its siblings do not.
        QTest::addRow("a link to a page left out")
            << nested << QByteArray("page-ranges=1") << QByteArrayList{"1:200"} << 3;
        // Page 7 hangs directly below the root here. If its /Parent still led to the old root,
        // that root's /Kids would bring every other page into the file, and the search for page
        // texts would find them.
        QTest::addRow("a link to a page left out, flat")
            << flat << QByteArray("page-ranges=1-2") << QByteArrayList{"1:100", "2:100"} << 7;
    }

    void chosenPagesOfAPdf()
    {
        QFETCH(int, tree);
        QFETCH(QByteArray, options);
        QFETCH(QByteArrayList, pages);
        QFETCH(int, linkedPage);

        const UniqueFd input = memoryFile(makePdf(Tree(tree), 10, linkedPage));
        const UniqueFd output = memoryFile({});
        // The return value is the number of pages in the output. A page that stays only because of
        // a link does not count.
        const int kept =
            writeChosenPages(input.get(), output.get(), PageChoice::fromOptions(options.toStdString()));
        const std::string written = contentsOf(output.get());
        QCOMPARE(pagesOf(written), pages);
        QCOMPARE(kept, pages.size());
        // What the pages left out said is not in the file, but for a page linked to.
        QByteArrayList said;
        // This looks through the raw bytes and not the page tree, so it also finds objects that
        // are still in the file but belong to no page list.
        for (int number = 1; number <= 10; ++number) {
            if (written.find("(Page " + std::to_string(number) + ")") != std::string::npos)
                said << QByteArray::number(number);
        }
        QByteArrayList chosen;
        // "10:100" becomes "10": only the number is needed for comparing with the texts found.
        for (const QByteArray &page : pages)
            chosen << page.left(page.indexOf(':'));
        if (linkedPage > 0)
            chosen << QByteArray::number(linkedPage);
        // Sorted as numbers, since as text "10" would come before "9". The linked page was
        // appended last and may belong further forward.
        std::sort(chosen.begin(), chosen.end(),
                  [](const QByteArray &one, const QByteArray &other) { return one.toInt() < other.toInt(); });
        QCOMPARE(said, chosen);
    }

    void refusedPdfs_data()
    {
        QTest::addColumn<std::string>("document");
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<int>("code"); // -1: no BackendError, the PDF is taken for unreadable

        QTest::addRow("no page chosen")
            << makePdf(Tree::Nested, 10) << QByteArray("page-ranges=11-20") << int(ExitCancelJob);
        // The header claims a PDF, but what follows is PostScript, with no objects or
        // cross-reference table for qpdf to read.
        QTest::addRow("not a PDF qpdf can read") << std::string("%PDF-1.7\n%!PS-Adobe-3.0\nshowpage\n%%EOF\n")
                                                 << QByteArray("page-ranges=1") << -1;
    }

    void refusedPdfs()
    {
        QFETCH(std::string, document);
        QFETCH(QByteArray, options);
        QFETCH(int, code);

        const UniqueFd input = memoryFile(document), output = memoryFile({});
        // Stays 0 if writeChosenPages returns normally, so a document that is accepted shows up in
        // the comparison at the end.
        int thrown = 0;
        try {
            writeChosenPages(input.get(), output.get(), PageChoice::fromOptions(options.toStdString()));
        } catch (const BackendError &error) {
            thrown = error.code();
            if (code == ExitCancelJob)
                QCOMPARE(error.what(),
                         "None of the 10 pages of the document is among those chosen (pages 11-20); "
                         "the job is cancelled");
        } catch (const std::exception &) {
            // Errors that are not a BackendError, such as those qpdf throws, all count as -1,
            // whatever their text.
            thrown = -1;
        }
        QCOMPARE(thrown, code);
    }

    // A document that takes longer than the limit is stopped and its job held.
    void aPageChoiceThatTakesTooLongHoldsTheJob()
    {
        const UniqueFd input = memoryFile(makePdf(Tree::Flat, 10'000)), output = memoryFile({});
        try {
            // The limit comes after the layout in the parameter list, so a default SheetLayout is
            // passed to reach it. The limit of 1 ms appears in the message as 0.001 seconds.
            writeChosenPages(input.get(), output.get(), PageChoice::fromOptions("page-ranges=1"),
                             SheetLayout{}, 1ms);
            QFAIL("10,000 pages were read in a millisecond");
        } catch (const BackendError &error) {
            QCOMPARE(error.code(), ExitHoldJob);
            QCOMPARE(error.what(),
                     "Taking the pages chosen (pages 1) out of the PDF took longer than 0.001 seconds, "
                     "so it was stopped; the job is held until it is released or cancelled");
        }
        // Given the time, the same document is done.
        const UniqueFd again = memoryFile({});
        // The same input descriptor is used a second time, so a run that was stopped must not keep
        // the next one from reading the document from its start. The output is a new file, free of
        // anything the first run wrote.
        QCOMPARE(writeChosenPages(input.get(), again.get(), PageChoice::fromOptions("page-ranges=1")), 1);
    }

    void jobFormatFromTheFirstBytes_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("isPdf");

        QTest::addRow("PDF") << QByteArray("%PDF-1.7\n%\xe2\xe3") << true;
        // Line breaks before the marker are skipped, but a space is not, as the row "PDF after
        // other bytes" shows.
        QTest::addRow("PDF after line breaks") << QByteArray("\r\n\n%PDF-1.4") << true;
        QTest::addRow("PostScript") << QByteArray("%!PS-Adobe-3.0\n") << false;
        QTest::addRow("PDF named inside PostScript") << QByteArray("%!PS\n%PDF-1.4") << false;
        QTest::addRow("PDF after other bytes") << QByteArray(" %PDF-1.4") << false;
        // The marker includes the dash, so "%PDF" alone is not enough.
        QTest::addRow("too short") << QByteArray("%PDF") << false;
        QTest::addRow("empty") << QByteArray() << false;
    }

    void jobFormatFromTheFirstBytes()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, isPdf);
        const JobFormat format = jobFormatOf(head.toStdString());
        QCOMPARE(format == JobFormat::Pdf, isPdf);
        // Whatever is not taken for a PDF gets the ending ".ps", even an empty head.
        QCOMPARE(fileEnding(format), isPdf ? std::string_view(".pdf") : std::string_view(".ps"));
    }
};

QTEST_GUILESS_MAIN(TestPageChoice)
#include "test_pagechoice.moc"
