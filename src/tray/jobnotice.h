#pragma once

#include "core/windowcontrol.h"
#include "tray/notifier.h"

#include <QString>
#include <QtGlobal>

namespace zentrova {

// Tells the user of print jobs that wait in the sending page when the window is not the one they
// are looking at: the desktop may not bring it to the front (GNOME only marks it as wanting
// attention) and may have no notification area to show the tray's count in. A click on the
// notice brings the window up.
class JobNotice {
public:
    JobNotice(Notifier &notifier, WindowControl &window);
    Q_DISABLE_COPY_MOVE(JobNotice)

    // A hand-over reached the page; called before the window is brought up, as what counts is
    // whether the user was already looking at it.
    void jobReady();
    // The number of jobs waiting for their turn at the page changed.
    void waitingChanged(qsizetype waiting);

    // "Print job ready to send", or how many wait behind the one in the page.
    static QString text(qsizetype waiting);

private:
    void tell();

    Notifier &m_notifier;
    WindowControl &m_window;
    qsizetype m_waiting = 0;
};

} // namespace zentrova
