/*
 * Picks the display under the cursor, else the primary one, and centres the window in its usable
 * area.
 */
#include "window/windowplacement.h"

namespace zentrova {

QPoint centredTopLeft(const QList<DisplayArea> &displays, qsizetype primary, QPoint cursor, QSize window)
{
    if (displays.isEmpty())
        return {};
    // An index out of range, such as -1, falls back to the first display.
    qsizetype chosen = primary >= 0 && primary < displays.size() ? primary : 0;
    for (qsizetype index = 0; index < displays.size(); ++index) {
        if (displays.at(index).full.contains(cursor)) {
            chosen = index;
            break;
        }
    }
    const DisplayArea &display = displays.at(chosen);
    const QRect area = display.work.isEmpty() ? QRect(QPoint(0, 0), display.full.size()) : display.work;
    // Width 1200 in a 1920 wide area starts 360 in.
    return {area.left() + (area.width() - window.width()) / 2,
            area.top() + (area.height() - window.height()) / 2};
}

} // namespace zentrova
