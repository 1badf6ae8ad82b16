/*
 * Checks the main window's life from setUp through minimising and restoring to closing. setUp
 * gives it its title, size, centred position and normal state without showing it; showing is a
 * separate call. The tests first put the window into a state that setUp or restore has to undo.
 */
#include "window/mainwindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

using namespace zentrova;

class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void setUpBringsALeftoverStateBackToACentredNormalWindow_data()
    {
        QTest::addColumn<Qt::WindowStates>("leftover");

        QTest::addRow("normal") << Qt::WindowStates(Qt::WindowNoState);
        QTest::addRow("full screen") << Qt::WindowStates(Qt::WindowFullScreen);
        QTest::addRow("maximised") << Qt::WindowStates(Qt::WindowMaximized);
        QTest::addRow("minimised") << Qt::WindowStates(Qt::WindowMinimized);
        // Window states are flags that can be set together, so clearing just one of them would
        // leave the other behind.
        QTest::addRow("maximised and full screen") << (Qt::WindowMaximized | Qt::WindowFullScreen);
        QTest::addRow("minimised and maximised") << (Qt::WindowMinimized | Qt::WindowMaximized);
    }

    void setUpBringsALeftoverStateBackToACentredNormalWindow()
    {
        QFETCH(Qt::WindowStates, leftover);

        MainWindow window;
        // Differs from the expected 1200 by 720, so the size check cannot pass on what was there
        // before.
        window.resize(300, 200);
        window.setWindowState(leftover);
        window.setUp();

        QCOMPARE(window.windowState(), Qt::WindowNoState);
        QCOMPARE(window.size(), QSize(1200, 720));
        QCOMPARE(window.windowTitle(), QStringLiteral("Zentrova"));
        // The offscreen platform has one display, so it is the one to centre on.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The position may lie outside the area: one 800 wide gives an offset of (800 - 1200) / 2
        // = -200.
        QCOMPARE(window.pos(),
                 QPoint(area.left() + (area.width() - 1200) / 2, area.top() + (area.height() - 720) / 2));
        QVERIFY(!window.isVisible());
    }

    void setUpLeavesItResizableAndMaximisable()
    {
        MainWindow window;
        // A fixed size sets both the minimum and the maximum, so setUp has to lift both limits for
        // the window to be resizable again.
        window.setFixedSize(400, 300);
        window.setUp();

        QCOMPARE(window.minimumSize(), QSize(0, 0));
        QCOMPARE(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        QVERIFY(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    }

    void restoreAndShowBringUpAMinimisedWindow()
    {
        MainWindow window;
        window.setUp();
        // The window is still hidden here, so the minimised state is set without it ever having
        // been on screen.
        window.setWindowState(Qt::WindowMinimized);
        QVERIFY(window.isMinimized());

        window.restore();
        window.showActivated();
        window.focus();

        QVERIFY(!window.isMinimized());
        QVERIFY(window.isVisible());
        QCOMPARE(window.size(), QSize(1200, 720));
    }

    void closingOnlyHidesIt()
    {
        // QPointer turns null when its object is deleted, so the check after closing can tell a
        // hidden window from a destroyed one.
        QPointer<MainWindow> window = new MainWindow;
        window->setUp();
        window->showActivated();
        QVERIFY(window->close());
        QCoreApplication::processEvents();
        QVERIFY(window);
        QVERIFY(!window->isVisible());
        window->showActivated();
        QVERIFY(window->isVisible());
        // Closing leaves the window alive and it has no parent, so the test deletes it itself.
        delete window;
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
