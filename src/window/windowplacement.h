#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace zentrova {

// One display as the windowing system reports it, in logical pixels.
struct DisplayArea {
    QRect full;
    // The part not taken by panels and docks; empty when the display reports none.
    QRect work;
};

// Where the window's top-left corner goes so that it sits centred in the work area of the
// display holding the cursor, or of the primary display when none holds it. A display without
// a work area stands in with its full size at the origin.
QPoint centredTopLeft(const QList<DisplayArea> &displays, qsizetype primary, QPoint cursor, QSize window);

} // namespace zentrova
