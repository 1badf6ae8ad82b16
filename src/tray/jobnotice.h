#pragma once

#include "core/windowcontrol.h"
#include "tray/notifier.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace zentrova {

// Tells the user of print jobs by desktop notices, and keeps each notice only as long as what it
// tells holds. A job ready in the sending page is told when the window is not the one the user is
// looking at (the desktop may not bring it to the front, and may have no notification area), and
// the notice goes once that job has left the page or the user opens the window. A job that could
// not be converted is told once, by its title, and its notice stays until the user has opened the
// window or the job is gone. A click on a notice brings the window up.
class JobNotice {
public:
    JobNotice(Notifier &notifier, WindowControl &window);
    Q_DISABLE_COPY_MOVE(JobNotice)

    // A hand-over reached the page; called before the window is brought up, as what counts is
    // whether the user was already looking at it.
    void jobReady();
    // The number of jobs waiting for their turn at the page changed.
    void waitingChanged(qsizetype waiting);
    // The job in the page has left it (sent, or the page went away).
    void jobLeftPage();
    // A job could not be converted, for the first time.
    void jobFailed(const QString &title);
    // The titles of the jobs that could not be converted and are still there, as they are now.
    void failingJobsChanged(const QStringList &titles);
    // The user has the window in front of them: the news is seen.
    void windowOpened();

    // "Print job ready to send", and how many more wait behind the one in the page.
    static QString text(qsizetype waiting);
    // "Print job could not be converted: Invoice 117", or how many and which.
    static QString failureText(const QStringList &titles);

private:
    bool userIsLooking() const;

    Notifier &m_notifier;
    WindowControl &m_window;
    qsizetype m_waiting = 0;
    bool m_jobNoticeShown = false;
    // The failing jobs the failure notice tells of.
    QStringList m_toldFailures;
};

} // namespace zentrova
