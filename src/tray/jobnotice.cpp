/*
 * Turns each new state of the print jobs into at most two desktop notices, one for jobs in the
 * page and one for jobs that wait, and takes them back when they no longer hold. What was told,
 * seen and shown last is kept between calls, so an unchanged state raises nothing new. Opening the
 * window withdraws both notices and marks the waiting jobs as seen. A click on a notice's drop
 * action comes back through the notifier and leaves as dropRequested with the job's key.
 */
#include "tray/jobnotice.h"

#include "core/diagnosticlog.h"

namespace zentrova {

namespace {

// Written before the job's key in waitingNotice and cut off again in the constructor: key "a"
// travels as "drop:a".
const QLatin1String DropPrefix("drop:");

QSet<QString> keysOf(const QList<JobsInSight::Waiting> &waiting)
{
    QSet<QString> keys;
    for (const JobsInSight::Waiting &job : waiting)
        keys.insert(job.key);
    return keys;
}

} // namespace

JobNotice::JobNotice(Notifier &notifier, WindowControl &window, QObject *parent)
    : QObject(parent)
    , m_notifier(notifier)
    , m_window(window)
{
    QObject::connect(&notifier, &Notifier::actionInvoked, this, [this](const QString &key) {
        if (key.startsWith(DropPrefix))
            Q_EMIT dropRequested(key.mid(DropPrefix.size()));
    });
}

void JobNotice::jobsChanged(const JobsInSight &jobs)
{
    if (jobs.inPage.isEmpty()) {
        // The exchange clears the flag as it reads it, so a notice is withdrawn once and only if
        // it was shown.
        if (std::exchange(m_readyShown, false))
            m_notifier.withdraw(Notifier::Kind::Jobs);
        m_toldInPage.clear();
    } else {
        // News is a change in the page or a job newly queued for it; a job that merely leaves the
        // queue is none.
        bool news = jobs.inPage != m_toldInPage;
        for (const QString &key : jobs.waitingForPage)
            news = news || !m_toldForPage.contains(key);
        // Recorded even when the user is looking, so the same jobs are not announced once they
        // look away.
        m_toldInPage = jobs.inPage;
        if (news && !userIsLooking()) {
            m_notifier.show(text(jobs.waitingForPage.size()), Notifier::Kind::Jobs);
            m_readyShown = true;
        }
    }
    // Must follow the comparison above, which needs the previous queue.
    m_toldForPage = QSet<QString>(jobs.waitingForPage.cbegin(), jobs.waitingForPage.cend());

    const QSet<QString> keys = keysOf(jobs.waiting);
    // Forgets jobs that no longer wait, so one that waits again later under the same key counts as
    // unseen and untold.
    m_seenWaiting.intersect(keys);
    m_toldWaiting.intersect(keys);
    // With a seen and b new, b alone brings up the notice, which then lists both.
    const bool anyUnseen = !(keys - m_seenWaiting).isEmpty();
    if (!anyUnseen) {
        if (std::exchange(m_waitingShown, std::nullopt))
            m_notifier.withdraw(Notifier::Kind::Waiting);
        return;
    }
    // Told whether or not the user looks at the window: the window shows only the dashboard.
    const Notice notice = waitingNotice(jobs.waiting);
    if (notice != m_waitingShown) {
        m_notifier.show(notice, Notifier::Kind::Waiting);
        m_waitingShown = notice;
    }
    // Each job once, as a notice of its own would tell it.
    for (const JobsInSight::Waiting &job : jobs.waiting) {
        if (m_toldWaiting.contains(job.key))
            continue;
        _log(QStringLiteral("User told: ") + waitingNotice({job}).summary + QStringLiteral(": ") + job.title);
        m_toldWaiting.insert(job.key);
    }
}

void JobNotice::windowOpened(const JobsInSight &jobs)
{
    if (std::exchange(m_readyShown, false))
        m_notifier.withdraw(Notifier::Kind::Jobs);
    // Jobs waiting now stay quiet until an unseen one joins them.
    m_seenWaiting = keysOf(jobs.waiting);
    if (std::exchange(m_waitingShown, std::nullopt))
        m_notifier.withdraw(Notifier::Kind::Waiting);
}

QString JobNotice::text(qsizetype waiting)
{
    const QString ready = QStringLiteral("Print job ready to send");
    return waiting > 0 ? ready + QStringLiteral(" \u2013 %1 more waiting").arg(waiting) : ready;
}

QString JobNotice::holdReasonText(HoldReason reason, qsizetype jobs)
{
    switch (reason) {
    case HoldReason::SignedOut:
        return QStringLiteral("signed out of the dashboard");
    case HoldReason::Unreachable:
        return QStringLiteral("the dashboard cannot be reached");
    case HoldReason::Refused:
        break;
    }
    return jobs == 1 ? QStringLiteral("the dashboard refused it")
                     : QStringLiteral("the dashboard refused them");
}

Notice JobNotice::waitingNotice(const QList<JobsInSight::Waiting> &waiting)
{
    Notice notice;
    if (waiting.isEmpty())
        return notice;
    // Each reason once, in the order of the jobs that wait for it, with its count.
    QList<std::pair<std::optional<HoldReason>, qsizetype>> reasons;
    QStringList titles;
    for (const JobsInSight::Waiting &job : waiting) {
        titles.append(job.title);
        // Jobs without a hold reason compare equal too, so failed conversions form one group.
        const auto known = std::find_if(reasons.begin(), reasons.end(),
                                        [&](const auto &reason) { return reason.first == job.heldFor; });
        if (known == reasons.end())
            reasons.append({job.heldFor, 1});
        else
            ++known->second;
        notice.critical = notice.critical || !job.heldFor;
    }
    const qsizetype count = waiting.size();
    if (reasons.size() == 1 && !reasons.constFirst().first) {
        notice.summary = count == 1 ? QStringLiteral("Print job could not be converted")
                                    : QStringLiteral("%1 print jobs could not be converted").arg(count);
    } else {
        QStringList why;
        // Two signed-out jobs and then a failed conversion give "3 print jobs wait: signed out of
        // the dashboard (2); could not be converted (1)".
        for (const auto &[reason, jobs] : std::as_const(reasons)) {
            QString text = reason ? holdReasonText(*reason, jobs) : QStringLiteral("could not be converted");
            if (reasons.size() > 1)
                text += QStringLiteral(" (%1)").arg(jobs);
            why.append(text);
        }
        notice.summary = (count == 1 ? QStringLiteral("Print job waits: ")
                                     : QStringLiteral("%1 print jobs wait: ").arg(count)) +
                         why.join(QStringLiteral("; "));
    }
    notice.body = titles.join(QLatin1Char('\n'));
    const JobsInSight::Waiting &first = waiting.constFirst();
    // Only the first job can be dropped from the notice, however many it lists.
    notice.actions.append({DropPrefix + first.key, QStringLiteral("Drop \u201c%1\u201d").arg(first.title)});
    return notice;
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
