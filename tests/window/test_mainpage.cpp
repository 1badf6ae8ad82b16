/*
 * Checks a page built around a view handed to it: the view fills the page and takes its focus, a
 * busy indicator follows the loading state, and window activation events come out as signals.
 */
#include "window/busyindicator.h"
#include "window/mainpage.h"

#include <QEvent>
#include <QSignalSpy>
#include <QTest>

using namespace zentrova;

class TestMainPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theViewIsTheWholePage()
    {
        // Created without a parent and never deleted here: the page becomes its parent, as checked
        // below, and so deletes it.
        auto *view = new QWidget;
        MainPage page(view);
        page.resize(1200, 720);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        QCOMPARE(view->parentWidget(), &page);
        QCOMPARE(view->geometry(), page.rect());
        QCOMPARE(page.focusProxy(), view);
    }

    void busyIndicatorShowsCentredWhileLoading_data()
    {
        QTest::addColumn<QList<bool>>("loading");
        QTest::addColumn<bool>("shown");

        // With an empty list setLoading is never called, so this row checks the state a new page
        // starts in.
        QTest::addRow("never loading") << QList<bool>{} << false;
        QTest::addRow("loading") << QList<bool>{true} << true;
        QTest::addRow("loaded") << QList<bool>{true, false} << false;
        QTest::addRow("loading again") << QList<bool>{true, false, true} << true;
    }

    void busyIndicatorShowsCentredWhileLoading()
    {
        QFETCH(QList<bool>, loading);
        QFETCH(bool, shown);

        MainPage page(new QWidget);
        page.resize(1200, 720);
        page.show();
        for (bool state : loading)
            page.setLoading(state);

        QCOMPARE(page.isLoading(), shown);
        // isVisibleTo asks about the indicator relative to the page, so the test need not wait for
        // the window to be exposed.
        QCOMPARE(page.busyIndicator()->isVisibleTo(&page), shown);
        if (shown) {
            QCOMPARE(page.busyIndicator()->geometry().center(), page.rect().center());
            // Resized while the indicator shows, so centring it once when loading starts is not
            // enough: the centre moves from (599, 359) to (399, 249).
            page.resize(800, 500);
            QCOMPARE(page.busyIndicator()->geometry().center(), page.rect().center());
        }
    }

    void windowActivationsAreTold()
    {
        MainPage page(new QWidget);
        QSignalSpy activated(&page, &MainPage::windowActivated);
        QSignalSpy deactivated(&page, &MainPage::windowDeactivated);

        QEvent activate(QEvent::WindowActivate);
        // sendEvent delivers before it returns, so the counts can be read at once. The page is
        // never shown, which keeps real activations out of them.
        QCoreApplication::sendEvent(&page, &activate);
        QCOMPARE(activated.count(), 1);
        QCOMPARE(deactivated.count(), 0);

        QEvent deactivate(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(&page, &deactivate);
        QCOMPARE(activated.count(), 1);
        QCOMPARE(deactivated.count(), 1);
    }
};

QTEST_MAIN(TestMainPage)
#include "test_mainpage.moc"
