/*
 * Checks how the way of drawing is chosen from the environment and from whether a graphics device
 * can be reached, and what applying that choice changes in the process. Each table row goes
 * through chooseDrawing and then drawingLogLine, so it pins both the choice and the text logged
 * for it. The second test works on process-wide state, Qt Quick's backend and an environment
 * variable, so its steps depend on their order.
 */
#include "window/drawing.h"

#include "support/environmentof.h"

#include <QQuickWindow>
#include <QTest>

using namespace zentrova;
using zentrova::test::environmentOf;

// Test data columns hold their values by meta type, which is how addColumn and QFETCH can carry
// this enum.
Q_DECLARE_METATYPE(zentrova::Drawing)

class TestDrawing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void softwareOnlyWithoutADeviceAndWhereTheUserChoseNothing_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<bool>("deviceReachable");
        QTest::addColumn<Drawing>("drawing");
        QTest::addColumn<QString>("line");

        const QString device = QStringLiteral("Drawing: graphics device");
        const QString software = QStringLiteral("Drawing: software (no graphics device to draw with)");
        const QString user = QStringLiteral("Drawing: as the environment sets it");
        const auto s = [](const char *text) { return QString::fromLatin1(text); };

        QTest::addRow("device") << QStringList{} << true << Drawing::GraphicsDevice << device;
        QTest::addRow("no device") << QStringList{} << false << Drawing::Software << software;
        // A backend named by the user wins even with no device, where an empty environment would
        // give software.
        QTest::addRow("Qt Quick's backend named, no device")
            << QStringList{s("QT_QUICK_BACKEND=rhi")} << false << Drawing::AsTheEnvironmentSets << user;
        QTest::addRow("Qt Quick's software backend named, a device")
            << QStringList{s("QT_QUICK_BACKEND=software")} << true << Drawing::AsTheEnvironmentSets << user;
        QTest::addRow("the older name of the backend") << QStringList{s("QMLSCENE_DEVICE=softwarecontext")}
                                                       << false << Drawing::AsTheEnvironmentSets << user;
        QTest::addRow("X11's OpenGL named") << QStringList{s("QT_XCB_GL_INTEGRATION=xcb_egl")} << false
                                            << Drawing::AsTheEnvironmentSets << user;
        QTest::addRow("a variable set empty, which Qt ignores")
            << QStringList{s("QT_QUICK_BACKEND="), s("QT_XCB_GL_INTEGRATION=")} << false << Drawing::Software
            << software;
        // Naming a platform plugin does not count as choosing how to draw, so the missing device
        // still decides.
        QTest::addRow("another variable")
            << QStringList{s("QT_QPA_PLATFORM=xcb")} << false << Drawing::Software << software;
    }

    void softwareOnlyWithoutADeviceAndWhereTheUserChoseNothing()
    {
        QFETCH(QStringList, environment);
        QFETCH(bool, deviceReachable);
        QFETCH(Drawing, drawing);
        QFETCH(QString, line);

        const Drawing chosen = chooseDrawing(environmentOf(environment), deviceReachable);
        QCOMPARE(chosen, drawing);
        QCOMPARE(drawingLogLine(chosen), line);
    }

    // Runs before any window exists, as the program makes the choice before its application.
    void appliedBeforeQtStarts()
    {
        // The checks below can only tell what applyDrawing did if neither setting was there at the
        // start.
        QVERIFY(!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"));
        QCOMPARE(QQuickWindow::sceneGraphBackend(), QString());

        // These two go first because the backend is not reset here: after the software choice it
        // could no longer be seen to stay empty.
        for (const Drawing leftAsItIs : {Drawing::GraphicsDevice, Drawing::AsTheEnvironmentSets}) {
            applyDrawing(leftAsItIs);
            QCOMPARE(QQuickWindow::sceneGraphBackend(), QString());
            QVERIFY(!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"));
        }

        applyDrawing(Drawing::Software);
        QCOMPARE(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
        // No OpenGL on the X connection: Qt loads no driver, not even the emulated one.
        QCOMPARE(qgetenv("QT_XCB_GL_INTEGRATION"), QByteArray("none"));
        // The variable belongs to the whole process, so it is taken out again once checked.
        qunsetenv("QT_XCB_GL_INTEGRATION");
    }
};

// No application object is created, which appliedBeforeQtStarts needs for its choice to come
// before one.
QTEST_APPLESS_MAIN(TestDrawing)
#include "test_drawing.moc"
