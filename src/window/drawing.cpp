#include "window/drawing.h"

#include <QQuickWindow>

namespace zentrova {

namespace {

// Qt's own switches for how it draws; an empty one is unset to Qt.
const char *const UserDrawingVariables[] = {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QT_XCB_GL_INTEGRATION"};

} // namespace

DrawingChoice chooseDrawing(const QProcessEnvironment &environment, bool graphicsDeviceReachable)
{
    for (const char *variable : UserDrawingVariables) {
        if (!environment.value(QString::fromLatin1(variable)).isEmpty())
            return {Drawing::GraphicsDevice, DrawingReason::UserEnvironment};
    }
    if (!graphicsDeviceReachable)
        return {Drawing::Software, DrawingReason::NoDevice};
    return {Drawing::GraphicsDevice, DrawingReason::DeviceFound};
}

void applyDrawing(const DrawingChoice &choice)
{
    if (choice.drawing != Drawing::Software)
        return;
    // The engine draws the page by the processor once Qt Quick does. Without OpenGL on the X
    // connection, Qt does not load the emulated driver at all.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    qputenv("QT_XCB_GL_INTEGRATION", "none");
}

QString drawingLogLine(const DrawingChoice &choice)
{
    switch (choice.reason) {
    case DrawingReason::DeviceFound:
        return QStringLiteral("Drawing: graphics device");
    case DrawingReason::NoDevice:
        return QStringLiteral("Drawing: software (no graphics device to draw with)");
    case DrawingReason::UserEnvironment:
        return QStringLiteral("Drawing: as the environment sets it");
    }
    return QString();
}

} // namespace zentrova
