#include "tray/jobnotice.h"

#include "tray/traytooltip.h"

namespace zentrova {

JobNotice::JobNotice(Notifier &notifier, WindowControl &window)
    : m_notifier(notifier)
    , m_window(window)
{
    QObject::connect(&notifier, &Notifier::activated, &notifier, [&window] { showWindow(window); });
}

void JobNotice::jobReady()
{
    tell();
}

void JobNotice::waitingChanged(qsizetype waiting)
{
    const bool more = waiting > m_waiting;
    m_waiting = waiting;
    // A job that leaves the queue reaches the page next and is told of then.
    if (more)
        tell();
}

QString JobNotice::text(qsizetype waiting)
{
    return waiting > 0 ? waitingJobsText(waiting) : QStringLiteral("Print job ready to send");
}

void JobNotice::tell()
{
    bool looking = false;
    try {
        looking = m_window.isActive();
    } catch (...) {
        // A window that cannot say is taken for one the user is not looking at.
    }
    if (!looking)
        m_notifier.show(text(m_waiting));
}

} // namespace zentrova
