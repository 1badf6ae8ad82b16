/*
 * Answers yes without probing, so chooseDrawing() given this never picks Software.
 */
#include "window/drawing.h"

namespace zentrova {

bool graphicsDeviceReachable()
{
    return true;
}

} // namespace zentrova
