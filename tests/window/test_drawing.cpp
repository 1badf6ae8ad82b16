#include "window/drawing.h"

#include "support/environmentof.h"

#include <QQuickWindow>
#include <QTest>

using namespace zentrova;
using zentrova::test::environmentOf;

Q_DECLARE_METATYPE(zentrova::Drawing)
Q_DECLARE_METATYPE(zentrova::DrawingReason)

class TestDrawing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void softwareOnlyWithoutADeviceAndWhereTheUserChoseNothing_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<bool>("deviceReachable");
        QTest::addColumn<Drawing>("drawing");
        QTest::addColumn<DrawingReason>("reason");
        QTest::addColumn<QString>("line");

        const QString device = QStringLiteral("Drawing: graphics device");
        const QString software = QStringLiteral("Drawing: software (no graphics device to draw with)");
        const QString user = QStringLiteral("Drawing: as the environment sets it");
        const auto s = [](const char *text) { return QString::fromLatin1(text); };

        QTest::addRow("device") << QStringList{} << true << Drawing::GraphicsDevice
                                << DrawingReason::DeviceFound << device;
        QTest::addRow("no device") << QStringList{} << false << Drawing::Software << DrawingReason::NoDevice
                                   << software;
        QTest::addRow("Qt Quick's backend named, no device")
            << QStringList{s("QT_QUICK_BACKEND=rhi")} << false << Drawing::GraphicsDevice
            << DrawingReason::UserEnvironment << user;
        QTest::addRow("Qt Quick's software backend named, a device")
            << QStringList{s("QT_QUICK_BACKEND=software")} << true << Drawing::GraphicsDevice
            << DrawingReason::UserEnvironment << user;
        QTest::addRow("the older name of the backend")
            << QStringList{s("QMLSCENE_DEVICE=softwarecontext")} << false << Drawing::GraphicsDevice
            << DrawingReason::UserEnvironment << user;
        QTest::addRow("X11's OpenGL named")
            << QStringList{s("QT_XCB_GL_INTEGRATION=xcb_egl")} << false << Drawing::GraphicsDevice
            << DrawingReason::UserEnvironment << user;
        QTest::addRow("a variable set empty, which Qt ignores")
            << QStringList{s("QT_QUICK_BACKEND="), s("QT_XCB_GL_INTEGRATION=")} << false << Drawing::Software
            << DrawingReason::NoDevice << software;
        QTest::addRow("another variable") << QStringList{s("QT_QPA_PLATFORM=xcb")} << false
                                          << Drawing::Software << DrawingReason::NoDevice << software;
    }

    void softwareOnlyWithoutADeviceAndWhereTheUserChoseNothing()
    {
        QFETCH(QStringList, environment);
        QFETCH(bool, deviceReachable);
        QFETCH(Drawing, drawing);
        QFETCH(DrawingReason, reason);
        QFETCH(QString, line);

        const DrawingChoice choice = chooseDrawing(environmentOf(environment), deviceReachable);
        QCOMPARE(choice.drawing, drawing);
        QCOMPARE(choice.reason, reason);
        QCOMPARE(drawingLogLine(choice), line);
    }

    // Runs before any window exists, as the program makes the choice before its application.
    void appliedBeforeQtStarts()
    {
        QVERIFY(!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"));
        QCOMPARE(QQuickWindow::sceneGraphBackend(), QString());

        applyDrawing({Drawing::GraphicsDevice, DrawingReason::DeviceFound});
        QCOMPARE(QQuickWindow::sceneGraphBackend(), QString());
        QVERIFY(!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"));

        applyDrawing({Drawing::Software, DrawingReason::NoDevice});
        QCOMPARE(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
        // No OpenGL on the X connection: Qt loads no driver, not even the emulated one.
        QCOMPARE(qgetenv("QT_XCB_GL_INTEGRATION"), QByteArray("none"));
        qunsetenv("QT_XCB_GL_INTEGRATION");
    }
};

QTEST_APPLESS_MAIN(TestDrawing)
#include "test_drawing.moc"
