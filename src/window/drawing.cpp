#include "window/drawing.h"

#include <QQuickWindow>

namespace zentrova {

namespace {

// Qt's own switches for how it draws; an empty one is unset to Qt.
const char *const UserDrawingVariables[] = {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QT_XCB_GL_INTEGRATION"};

} // namespace

Drawing chooseDrawing(const QProcessEnvironment &environment, bool graphicsDeviceReachable)
{
    for (const char *variable : UserDrawingVariables) {
        if (!environment.value(QString::fromLatin1(variable)).isEmpty())
            return Drawing::AsTheEnvironmentSets;
    }
    return graphicsDeviceReachable ? Drawing::GraphicsDevice : Drawing::Software;
}

void applyDrawing(Drawing drawing)
{
    if (drawing != Drawing::Software)
        return;
    // The engine draws the page by the processor once Qt Quick does. Without OpenGL on the X
    // connection, Qt does not load the emulated driver at all.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    qputenv("QT_XCB_GL_INTEGRATION", "none");
}

QString drawingLogLine(Drawing drawing)
{
    switch (drawing) {
    case Drawing::GraphicsDevice:
        return QStringLiteral("Drawing: graphics device");
    case Drawing::Software:
        return QStringLiteral("Drawing: software (no graphics device to draw with)");
    case Drawing::AsTheEnvironmentSets:
        return QStringLiteral("Drawing: as the environment sets it");
    }
    return QString();
}

} // namespace zentrova
