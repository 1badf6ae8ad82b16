#include "tray/jobnotice.h"

namespace zentrova {

JobNotice::JobNotice(Notifier &notifier, WindowControl &window)
    : m_notifier(notifier)
    , m_window(window)
{
    QObject::connect(&notifier, &Notifier::activated, &notifier, [&window] { showWindow(window); });
}

void JobNotice::jobReady()
{
    if (userIsLooking())
        return;
    m_notifier.show(text(m_waiting));
    m_jobNoticeShown = true;
}

void JobNotice::waitingChanged(qsizetype waiting)
{
    const bool more = waiting > m_waiting;
    m_waiting = waiting;
    // A job that leaves the queue reaches the page next and is told of then.
    if (more)
        jobReady();
}

void JobNotice::jobLeftPage()
{
    if (std::exchange(m_jobNoticeShown, false))
        m_notifier.withdraw();
}

void JobNotice::jobFailed(const QString &title)
{
    if (!m_toldFailures.contains(title))
        m_toldFailures.append(title);
    // Told whether or not the user looks at the window: the window shows only the dashboard.
    m_notifier.show(failureText(m_toldFailures), Notifier::Kind::Failures);
}

void JobNotice::failingJobsChanged(const QStringList &titles)
{
    QStringList stillFailing;
    for (const QString &title : std::as_const(m_toldFailures)) {
        if (titles.contains(title))
            stillFailing.append(title);
    }
    if (stillFailing == m_toldFailures)
        return;
    m_toldFailures = stillFailing;
    if (m_toldFailures.isEmpty())
        m_notifier.withdraw(Notifier::Kind::Failures);
    else
        m_notifier.show(failureText(m_toldFailures), Notifier::Kind::Failures);
}

void JobNotice::windowOpened()
{
    if (std::exchange(m_jobNoticeShown, false))
        m_notifier.withdraw();
    if (!m_toldFailures.isEmpty()) {
        m_toldFailures.clear();
        m_notifier.withdraw(Notifier::Kind::Failures);
    }
}

QString JobNotice::text(qsizetype waiting)
{
    const QString ready = QStringLiteral("Print job ready to send");
    return waiting > 0 ? ready + QStringLiteral(" \u2013 %1 more waiting").arg(waiting) : ready;
}

QString JobNotice::failureText(const QStringList &titles)
{
    if (titles.size() == 1)
        return QStringLiteral("Print job could not be converted: ") + titles.constFirst();
    return QStringLiteral("%1 print jobs could not be converted: ").arg(titles.size()) +
           titles.join(QStringLiteral(", "));
}

bool JobNotice::userIsLooking() const
{
    try {
        return m_window.isActive();
    } catch (...) {
        // A window that cannot say is taken for one the user is not looking at.
        return false;
    }
}

} // namespace zentrova
