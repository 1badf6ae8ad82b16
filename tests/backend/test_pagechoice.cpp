#include "jobformat.h"
#include "pagechoice.h"

#include <QTest>

using namespace zentrova::backend;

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
        QTest::addRow("an open end as the scheduler writes it")
            << QByteArray("page-ranges=9-2147483647") << QList<int>{9, 10} << QByteArray("pages 9-");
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
        QTest::addRow("beyond the largest number")
            << QByteArray("page-ranges=1-2147483648") << every << QByteArray("all pages");
    }

    void pagesChosen()
    {
        QFETCH(QByteArray, options);
        QFETCH(QList<int>, chosen);
        QFETCH(QByteArray, described);

        const PageChoice choice = PageChoice::fromOptions(options.toStdString());
        QList<int> included;
        for (int page = 1; page <= 10; ++page) {
            if (choice.includes(page))
                included << page;
        }
        QCOMPARE(included, chosen);
        QCOMPARE(choice.isEveryPage(), described == "all pages");
        QCOMPARE(QByteArray::fromStdString(choice.describe()), described);
    }

    void jobFormatFromTheFirstBytes_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("isPdf");

        QTest::addRow("PDF") << QByteArray("%PDF-1.7\n%\xe2\xe3") << true;
        QTest::addRow("PDF after line breaks") << QByteArray("\r\n\n%PDF-1.4") << true;
        QTest::addRow("PostScript") << QByteArray("%!PS-Adobe-3.0\n") << false;
        QTest::addRow("PDF named inside PostScript") << QByteArray("%!PS\n%PDF-1.4") << false;
        QTest::addRow("PDF after other bytes") << QByteArray(" %PDF-1.4") << false;
        QTest::addRow("too short") << QByteArray("%PDF") << false;
        QTest::addRow("empty") << QByteArray() << false;
    }

    void jobFormatFromTheFirstBytes()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, isPdf);
        const JobFormat format = jobFormatOf(head.toStdString());
        QCOMPARE(format == JobFormat::Pdf, isPdf);
        QCOMPARE(fileEnding(format), isPdf ? std::string_view(".pdf") : std::string_view(".ps"));
    }
};

QTEST_GUILESS_MAIN(TestPageChoice)
#include "test_pagechoice.moc"
