#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace zentrova {

// How the window's content, the dashboard's page above all, is drawn, and why.
enum class Drawing {
    // Through OpenGL, as Qt and the browser engine draw by default: a graphics device the user
    // may use is there.
    GraphicsDevice,
    // By the processor alone, with no OpenGL loaded: no graphics device is there, so OpenGL would
    // itself be emulated by the processor (Mesa's llvmpipe). The engine already declines that for
    // the page's own drawing and for WebGL, and the emulation costs every user of a shared machine
    // tens of MB more once the window has been shown, and keeps them.
    Software,
    // As the user set it (QT_QUICK_BACKEND, QMLSCENE_DEVICE or QT_XCB_GL_INTEGRATION): the
    // program leaves it as it is.
    AsTheEnvironmentSets,
};

// Decides from the environment and whether a graphics device can be reached.
Drawing chooseDrawing(const QProcessEnvironment &environment, bool graphicsDeviceReachable);

// Makes the choice Qt's and the engine's; before the application object is made.
void applyDrawing(Drawing drawing);

// The log line that says how the page is drawn and why.
QString drawingLogLine(Drawing drawing);

// Whether this user can open a graphics device to draw with (on Linux, a DRM render node);
// Windows always has one, a software one at worst, which its own OpenGL stack picks.
bool graphicsDeviceReachable();

} // namespace zentrova
