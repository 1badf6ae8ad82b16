/*
 * Checks the arithmetic that centres a 1200 by 720 window, using made-up displays instead of real
 * screens. The cursor picks the display by its full area, and the window is then centred in that
 * display's work area; the primary index decides when no display holds the cursor.
 */
#include "window/windowplacement.h"

#include <QTest>

using namespace zentrova;

Q_DECLARE_METATYPE(QList<zentrova::DisplayArea>)

class TestWindowPlacement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void centresInTheWorkAreaOfTheCursorsDisplay_data()
    {
        QTest::addColumn<QList<DisplayArea>>("displays");
        QTest::addColumn<qsizetype>("primary");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QPoint>("expected");

        const DisplayArea left{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)};
        // The work area starts 32 pixels down, so the offsets (2560 - 1200) / 2 = 680 and (1408 -
        // 720) / 2 = 344 are added to (1920, 32).
        const DisplayArea right{QRect(1920, 0, 2560, 1440), QRect(1920, 32, 2560, 1408)};
        const DisplayArea bare{QRect(1920, 0, 1600, 900), QRect()};

        // (1920 - 1200) / 2 and (1040 - 720) / 2: the taskbar's 40 pixels are not used.
        QTest::addRow("one display") << QList{left} << qsizetype(0) << QPoint(100, 100) << QPoint(360, 160);
        QTest::addRow("cursor on the second")
            << QList{left, right} << qsizetype(0) << QPoint(2500, 700) << QPoint(1920 + 680, 32 + 344);
        QTest::addRow("cursor outside every display, primary first")
            << QList{left, right} << qsizetype(0) << QPoint(-50, 5000) << QPoint(360, 160);
        // Same cursor as the row before with the other index, so taking the first display in the
        // list would fail here.
        QTest::addRow("cursor outside every display, primary second")
            << QList{left, right} << qsizetype(1) << QPoint(-50, 5000) << QPoint(1920 + 680, 32 + 344);
        // Its full size stands in, at the origin rather than at its own place.
        QTest::addRow("display without work area")
            << QList{left, bare} << qsizetype(0) << QPoint(2000, 10) << QPoint(200, 90);
        // Not clamped to the display: (1024 - 1200) / 2 = -88 and (600 - 720) / 2 = -60, so the
        // window overhangs equally on opposite sides.
        QTest::addRow("display smaller than the window")
            << QList{DisplayArea{QRect(0, 0, 1024, 600), QRect(0, 0, 1024, 600)}} << qsizetype(0)
            << QPoint(1, 1) << QPoint(-88, -60);
        // A display 1920 wide starting at 0 covers x from 0 to 1919, so 1920 is the second one's
        // first column.
        QTest::addRow("cursor on the right edge belongs to the next display")
            << QList{left, right} << qsizetype(0) << QPoint(1920, 0) << QPoint(1920 + 680, 32 + 344);
    }

    void centresInTheWorkAreaOfTheCursorsDisplay()
    {
        QFETCH(QList<DisplayArea>, displays);
        QFETCH(qsizetype, primary);
        QFETCH(QPoint, cursor);
        QFETCH(QPoint, expected);

        QCOMPARE(centredTopLeft(displays, primary, cursor, QSize(1200, 720)), expected);
    }
};

QTEST_GUILESS_MAIN(TestWindowPlacement)
#include "test_windowplacement.moc"
