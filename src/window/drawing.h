#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace zentrova {

// How the window's content, the dashboard's page above all, is drawn.
enum class Drawing {
    // Through OpenGL, as Qt and the browser engine draw by default.
    GraphicsDevice,
    // By the processor alone, with no OpenGL loaded. Where no graphics device can be reached,
    // OpenGL is itself emulated by the processor (Mesa's llvmpipe): the engine already declines it
    // for the page's own drawing and for WebGL there, and the emulation costs every user of a
    // shared machine tens of MB more once the window has been shown, and keeps them.
    Software,
};

enum class DrawingReason {
    // A graphics device the user may use is there.
    DeviceFound,
    // None is: every OpenGL drawing would be emulated.
    NoDevice,
    // The user set how Qt draws (QT_QUICK_BACKEND, QMLSCENE_DEVICE or QT_XCB_GL_INTEGRATION):
    // the program leaves it as it is.
    UserEnvironment,
};

struct DrawingChoice {
    Drawing drawing = Drawing::GraphicsDevice;
    DrawingReason reason = DrawingReason::DeviceFound;
};

// Decides from the environment and whether a graphics device can be reached.
DrawingChoice chooseDrawing(const QProcessEnvironment &environment, bool graphicsDeviceReachable);

// Makes the choice Qt's and the engine's; before the application object is made.
void applyDrawing(const DrawingChoice &choice);

// The log line that says how the page is drawn and why.
QString drawingLogLine(const DrawingChoice &choice);

// Whether this user can open a graphics device to draw with (on Linux, a DRM render node);
// Windows always has one, a software one at worst, which its own OpenGL stack picks.
bool graphicsDeviceReachable();

} // namespace zentrova
