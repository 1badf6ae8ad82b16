#pragma once

#include "core/windowcontrol.h"
#include "tray/jobsinsight.h"
#include "tray/notifier.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace zentrova {

// Tells the user of print jobs by desktop notices, and keeps each notice only as long as what it
// tells holds. A job ready in the sending page is told when the window is not the one the user is
// looking at (the desktop may not bring it to the front, and may have no notification area), and
// the notice goes once that job has left the page or the user has the window in front of them.
// The jobs that wait (held back because the dashboard cannot take them, or failed to convert)
// are told in one notice, whoever looks, that names them and offers to drop the first; it stays
// until the user has had the window in front of them or the jobs are gone, and comes again for a
// job that joins them. What a click on a notice does is the controller's to say.
class JobNotice : public QObject {
    Q_OBJECT

public:
    JobNotice(Notifier &notifier, WindowControl &window, QObject *parent = nullptr);

    // The jobs' states changed. A job newly in the page is told before the window is brought up,
    // as what counts is whether the user was already looking at it.
    void jobsChanged(const JobsInSight &jobs);
    // The window has become the active one: what the notices told of these jobs is seen.
    void windowOpened(const JobsInSight &jobs);

    // "Print job ready to send", and how many more wait behind the one in the page.
    static QString text(qsizetype waiting);
    // "3 print jobs wait: the dashboard cannot be reached", with the titles in its body.
    static Notice waitingNotice(const QList<JobsInSight::Waiting> &waiting);
    // "the dashboard cannot be reached", or none for a job that could not be converted.
    static QString holdReasonText(HoldReason reason, qsizetype jobs = 1);

Q_SIGNALS:
    // The user chose to drop the job with this key from its notice.
    void dropRequested(const QString &key);

private:
    bool userIsLooking() const;

    Notifier &m_notifier;
    WindowControl &m_window;
    // What the notice of the job in the page told: that job, and the jobs behind it.
    QString m_toldInPage;
    QSet<QString> m_toldForPage;
    bool m_readyShown = false;
    // What the notice of the waiting jobs shows, if it is up; the jobs it has told of, and those
    // the user has seen since.
    std::optional<Notice> m_waitingShown;
    QSet<QString> m_toldWaiting;
    QSet<QString> m_seenWaiting;
};

} // namespace zentrova
