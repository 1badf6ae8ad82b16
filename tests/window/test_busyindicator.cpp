#include "window/busyindicator.h"

#include <QImage>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace zentrova;

namespace {

// The indicator's delay is told by order, not by the time that went by: Qt fires due timers in
// the order of their deadlines however late a loaded machine lets the event loop run, and keeps
// a timer of this length within 5 % of it. A precise timer started just after the indicator is
// shown, ending well before (or after) the delay, fires before (or after) it.
constexpr int SpinDelay = 250;

// Whether the indicator spins when a precise timer of this length, started now, fires.
struct SpinningAt {
    QTimer timer;
    bool fired = false;
    bool spinning = false;

    SpinningAt(const BusyIndicator &indicator, int milliseconds)
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [this, &indicator] {
            fired = true;
            spinning = indicator.isSpinning();
        });
        timer.start(milliseconds);
    }
};

struct Page {
    QWidget window;
    BusyIndicator *indicator = new BusyIndicator(&window);

    Page()
    {
        window.resize(200, 200);
        indicator->hide();
        window.show();
    }
};

} // namespace

class TestBusyIndicator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void turnsOnlyAfterAQuarterSecondShown()
    {
        Page page;
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));

        page.indicator->show();
        QVERIFY(!page.indicator->isSpinning());
        const SpinningAt early(*page.indicator, SpinDelay * 8 / 10);
        const SpinningAt late(*page.indicator, SpinDelay * 12 / 10);
        QTRY_VERIFY_WITH_TIMEOUT(late.fired, 60'000);
        QVERIFY(early.fired);
        QVERIFY2(!early.spinning, "spinning before the delay is up");
        QVERIFY2(late.spinning, "not spinning once the delay is up");

        const QImage before = page.indicator->grab().toImage();
        QTRY_VERIFY_WITH_TIMEOUT(page.indicator->grab().toImage() != before, 2000);
        page.indicator->hide();
        QVERIFY(!page.indicator->isSpinning());
    }

    // A load over before the delay is up never animates.
    void hiddenBeforeTheDelayIsUpNeverTurns()
    {
        Page page;
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));

        page.indicator->show();
        page.indicator->hide();
        const SpinningAt late(*page.indicator, SpinDelay * 12 / 10);
        QTRY_VERIFY_WITH_TIMEOUT(late.fired, 60'000);
        QVERIFY(!late.spinning);
    }
};

QTEST_MAIN(TestBusyIndicator)
#include "test_busyindicator.moc"
