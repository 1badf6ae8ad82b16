/*
 * Keeps one record per job path and answers whether a file may be taken now. A job runs through
 * availability, start, handingOver, inPage and end; conversionFailed and handoverMissed branch off
 * and set dueAt, which availability compares with the time the caller passes in. Two running
 * numbers order the records: order for when the record was made, failedSince for when the job
 * began failing, with 0 for a job that is not failing. Methods that change a state emit changed(),
 * while retryHeldNow moves due times silently.
 */
#include "pipeline/jobstates.h"

#include <algorithm>
#include <utility>

namespace zentrova {

namespace {

// Ended, ConversionFailed and HandoverHeld do not count: no work is going on for them, so keepOnly
// may drop their records.
bool isUnderWay(JobStates::State state)
{
    using State = JobStates::State;
    return state == State::Converting || state == State::WaitingForPage || state == State::HandingOver ||
           state == State::InPage;
}

} // namespace

JobStates::JobStates(RetrySchedule conversionRetries, QObject *parent)
    : QObject(parent)
    , m_conversionRetries(conversionRetries)
{}

JobStates::Job &JobStates::record(const QString &path)
{
    const auto job = m_jobs.find(path);
    if (job != m_jobs.end())
        return *job;
    Job &fresh = m_jobs[path];
    // Numbers start at 1 and stay with the record through its retries, so entries() keeps a job in
    // its place while its state changes.
    fresh.order = ++m_records;
    return fresh;
}

// More than a query: it erases records that a changed file has made out of date, and emits
// changed() when it does. A caller must not hold on to a record across it.
JobStates::Availability JobStates::availability(const QString &path,
                                                const std::optional<FileIdentity> &identity,
                                                Clock::time_point now)
{
    const auto job = m_jobs.find(path);
    if (job == m_jobs.end())
        return Availability::Free;
    if (isUnderWay(job->state))
        return Availability::InFlight;
    if (job->state == State::Ended) {
        // The ended job's file still lies there. While it has the identity the job started with,
        // it is not taken a second time.
        if (identity == job->identity)
            return Availability::Waiting;
        m_jobs.erase(job);
        Q_EMIT changed();
        return Availability::ChangedSinceEnded;
    }
    // Whoever changed the file may have mended it: tried at once, its count begun afresh (start).
    // A job that failed stays known as failing, so that the user is not told of it again.
    if (identity != job->identity) {
        if (job->failedSince == 0) {
            m_jobs.erase(job);
            Q_EMIT changed();
        }
        return Availability::Free;
    }
    // A job is free from the very moment it falls due, as only an earlier time waits.
    return now < job->dueAt ? Availability::Waiting : Availability::Free;
}

void JobStates::start(const QString &path, const std::optional<FileIdentity> &identity)
{
    Job &job = record(path);
    // On a retry of the same file the identity matches, so the failure counts and waits carry on
    // from the last try.
    if (job.identity != identity) {
        // Another file under the name: its own tries; still a failing job if it was one.
        Job fresh;
        fresh.failedSince = job.failedSince;
        fresh.order = job.order;
        job = fresh;
    }
    job.state = State::Converting;
    job.identity = identity;
    Q_EMIT changed();
}

// Converted: no longer a failing job.
bool JobStates::handingOver(const QString &path)
{
    const auto job = m_jobs.find(path);
    if (job == m_jobs.end())
        return false;
    // heldFor and handoverFailures are left as they are, so a hand-over tried again after a miss
    // still counts as the same hold until inPage clears it.
    job->state = State::HandingOver;
    job->conversionFailures = 0;
    job->conversionWait = {};
    const bool hadFailed = std::exchange(job->failedSince, 0) != 0;
    Q_EMIT changed();
    return hadFailed;
}

void JobStates::waitingForPage(const QString &path, bool waiting)
{
    const auto job = m_jobs.find(path);
    // Only switches between these two states, so a call that comes after inPage or a failure
    // cannot pull the job back.
    if (job == m_jobs.end() || !(job->state == State::HandingOver || job->state == State::WaitingForPage))
        return;
    job->state = waiting ? State::WaitingForPage : State::HandingOver;
    Q_EMIT changed();
}

void JobStates::inPage(const QString &path)
{
    const auto job = m_jobs.find(path);
    if (job == m_jobs.end())
        return;
    job->state = State::InPage;
    job->heldFor.reset();
    job->handoverFailures = 0;
    job->handoverWait = {};
    Q_EMIT changed();
}

JobStates::Failure JobStates::conversionFailed(const QString &path, Clock::time_point now)
{
    Job &job = record(path);
    job.state = State::ConversionFailed;
    // What it waits for now is a PDF, not the dashboard.
    job.heldFor.reset();
    ++job.conversionFailures;
    // With a first wait of 10 s and a longest of 60 s, the failures wait 10, 20, 40, 60 and 60 s.
    job.conversionWait = job.conversionFailures == 1
                             ? m_conversionRetries.firstWait
                             : std::min(job.conversionWait * 2, m_conversionRetries.longestWait);
    job.dueAt = now + job.conversionWait;
    // Survives retries and a changed file, so only the first failure since the last successful
    // conversion is given as first.
    const bool first = job.failedSince == 0;
    if (first)
        job.failedSince = ++m_failureCount;
    Q_EMIT changed();
    return {job.conversionFailures, job.conversionWait, first};
}

JobStates::Hold JobStates::handoverMissed(const QString &path, HoldReason reason,
                                          const HoldSchedule &schedule, Clock::time_point now)
{
    Job &job = record(path);
    const bool first = !job.heldFor;
    if (first)
        job.heldSince = now;
    job.heldFor = reason;
    ++job.handoverFailures;
    job.state = State::HandoverHeld;
    Hold hold{job.handoverFailures, std::nullopt, first};
    if (reason == HoldReason::SignedOut) {
        // Loaded again and again, the page would take the user's sign-in away as they type it.
        job.handoverWait = {};
        // No time reaches this, so the job waits until retryHeldNow brings it forward;
        // anyHeldOnSchedule tells such jobs apart by the same value.
        job.dueAt = Clock::time_point::max();
    } else {
        // With steadyFor at 60 s, a first wait of 5 s and a longest of 30 s, misses wait 5 s for
        // the first minute, then 10, 20, 30 and 30 s. A wait of zero, as left by a SignedOut miss,
        // starts at the first wait, since doubling it would give zero again.
        const bool steady =
            now - job.heldSince < schedule.steadyFor || job.handoverWait == std::chrono::milliseconds{0};
        job.handoverWait = steady ? schedule.firstWait : std::min(job.handoverWait * 2, schedule.longestWait);
        job.dueAt = now + job.handoverWait;
        hold.wait = job.handoverWait;
    }
    Q_EMIT changed();
    return hold;
}

// A job that ends is no longer failing either (gone, or taken by the user's own hand).
void JobStates::end(const QString &path)
{
    if (m_jobs.remove(path) > 0)
        Q_EMIT changed();
}

void JobStates::endLeavingFile(const QString &path)
{
    Job &job = record(path);
    Job ended;
    // Everything but the identity and the order is reset, failedSince included, so the path no
    // longer shows among the failed conversions.
    ended.state = State::Ended;
    ended.identity = job.identity;
    ended.order = job.order;
    job = ended;
    Q_EMIT changed();
}

void JobStates::release(const QString &path)
{
    const auto job = m_jobs.find(path);
    if (job == m_jobs.end())
        return;
    // With no failure or hold to remember, the record goes and availability finds the path free.
    if (job->failedSince == 0 && !job->heldFor) {
        m_jobs.erase(job);
        Q_EMIT changed();
        return;
    }
    // Still failing or held, and due at once.
    job->state = job->failedSince != 0 ? State::ConversionFailed : State::HandoverHeld;
    job->identity.reset();
    job->dueAt = {};
    Q_EMIT changed();
}

void JobStates::retryHeldNow(Clock::time_point now)
{
    for (Job &job : m_jobs) {
        if (job.state == State::HandoverHeld)
            job.dueAt = std::min(job.dueAt, now);
    }
}

bool JobStates::mayDrop(const QString &path) const
{
    const auto job = m_jobs.constFind(path);
    return job != m_jobs.cend() &&
           (job->state == State::ConversionFailed || job->state == State::HandoverHeld);
}

QStringList JobStates::keepOnly(const QSet<QString> &listed)
{
    QStringList goneFailures;
    bool anyGone = false;
    for (auto job = m_jobs.begin(); job != m_jobs.end();) {
        // A job under way keeps its record: its own end removes it.
        if (isUnderWay(job->state) || listed.contains(job.key())) {
            ++job;
            continue;
        }
        if (job->failedSince != 0)
            goneFailures.append(job.key());
        // erase returns the next position, so only the branch that keeps a record advances by
        // itself.
        job = m_jobs.erase(job);
        anyGone = true;
    }
    if (anyGone)
        Q_EMIT changed();
    return goneFailures;
}

std::optional<JobStates::State> JobStates::state(const QString &path) const
{
    const auto job = m_jobs.constFind(path);
    return job == m_jobs.cend() ? std::nullopt : std::optional<State>(job->state);
}

QSet<QString> JobStates::inFlight() const
{
    QSet<QString> paths;
    for (auto job = m_jobs.cbegin(); job != m_jobs.cend(); ++job) {
        if (isUnderWay(job->state))
            paths.insert(job.key());
    }
    return paths;
}

QStringList JobStates::failedConversions() const
{
    QList<std::pair<quint64, QString>> failed;
    for (auto job = m_jobs.cbegin(); job != m_jobs.cend(); ++job) {
        // Asks the number, not the state: a failed job that is converting again is still listed
        // until it gets through.
        if (job->failedSince != 0)
            failed.append({job->failedSince, job.key()});
    }
    // The numbers are given out in rising order, so the job that has been failing longest comes
    // first.
    std::sort(failed.begin(), failed.end());
    QStringList paths;
    for (const auto &[since, path] : failed)
        paths.append(path);
    return paths;
}

bool JobStates::anyHeldOnSchedule() const
{
    return std::any_of(m_jobs.cbegin(), m_jobs.cend(), [](const Job &job) {
        return job.state == State::HandoverHeld && job.dueAt != Clock::time_point::max();
    });
}

QList<JobStates::Entry> JobStates::entries() const
{
    QList<std::pair<quint64, Entry>> ordered;
    for (auto job = m_jobs.cbegin(); job != m_jobs.cend(); ++job) {
        if (job->state == State::Ended)
            continue;
        ordered.append({job->order, Entry{job.key(), job->state, job->heldFor, job->failedSince != 0}});
    }
    // Compares the order number alone, which differs from record to record, so an Entry needs no
    // ordering of its own.
    std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<Entry> list;
    for (auto &[order, entry] : ordered)
        list.append(std::move(entry));
    return list;
}

} // namespace zentrova
