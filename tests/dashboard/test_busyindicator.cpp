/*
 * Checks that the indicator starts to turn only after it has been shown for a while, that hiding
 * it stops it at once, and that its picture changes while it turns.
 */
#include "dashboard/busyindicator.h"

#include <QImage>
#include <QTest>
#include <QWidget>

using namespace zentrova;

class TestBusyIndicator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void turnsOnlyAfterAQuarterSecondShown()
    {
        QWidget window;
        window.resize(200, 200);
        auto *indicator = new BusyIndicator(&window);
        indicator->hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // A load over before the delay is up never animates.
        indicator->show();
        QVERIFY(!indicator->isSpinning());
        QTest::qWait(100);
        indicator->hide();
        // Half a second after the show, a delay that hide() had left running would have ended.
        QTest::qWait(400);
        QVERIFY(!indicator->isSpinning());

        indicator->show();
        QTRY_VERIFY_WITH_TIMEOUT(indicator->isSpinning(), 2000);
        const QImage before = indicator->grab().toImage();
        QTRY_VERIFY_WITH_TIMEOUT(indicator->grab().toImage() != before, 2000);

        indicator->hide();
        QVERIFY(!indicator->isSpinning());
    }
};

QTEST_MAIN(TestBusyIndicator)
#include "test_busyindicator.moc"
