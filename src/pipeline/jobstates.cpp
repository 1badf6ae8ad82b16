#include "pipeline/jobstates.h"

#include <algorithm>
#include <utility>

namespace zentrova {

JobStates::JobStates(RetrySchedule conversionRetries)
    : m_conversionRetries(conversionRetries)
{}

JobStates::Availability JobStates::availability(const QString &path,
                                                const std::optional<FileIdentity> &identity,
                                                Clock::time_point now)
{
    const auto job = m_jobs.find(path);
    if (job == m_jobs.end())
        return Availability::Free;
    switch (job->state) {
    case State::Converting:
    case State::HandingOver:
    case State::InPage:
        return Availability::InFlight;
    case State::Ended:
        if (identity == job->identity)
            return Availability::Waiting;
        m_jobs.erase(job);
        return Availability::ChangedSinceEnded;
    case State::ConversionFailed:
    case State::HandoverHeld:
        break;
    }
    // Whoever changed the file may have mended it: tried at once, its count begun afresh (start).
    // A job that failed stays known as failing, so that the user is not told of it again.
    if (identity != job->identity) {
        if (job->failedSince == 0)
            m_jobs.erase(job);
        return Availability::Free;
    }
    return now < job->dueAt ? Availability::Waiting : Availability::Free;
}

void JobStates::start(const QString &path, const std::optional<FileIdentity> &identity)
{
    Job &job = m_jobs[path];
    if (job.identity != identity) {
        // Another file under the name: its own tries; still a failing job if it was one.
        Job fresh;
        fresh.failedSince = job.failedSince;
        job = fresh;
    }
    job.state = State::Converting;
    job.identity = identity;
}

// Converted: no longer a failing job.
bool JobStates::handingOver(const QString &path)
{
    const auto job = m_jobs.find(path);
    if (job == m_jobs.end())
        return false;
    job->state = State::HandingOver;
    job->conversionFailures = 0;
    job->conversionWait = {};
    return std::exchange(job->failedSince, 0) != 0;
}

void JobStates::inPage(const QString &path)
{
    if (const auto job = m_jobs.find(path); job != m_jobs.end())
        job->state = State::InPage;
}

JobStates::Failure JobStates::conversionFailed(const QString &path, Clock::time_point now)
{
    Job &job = m_jobs[path];
    job.state = State::ConversionFailed;
    ++job.conversionFailures;
    job.conversionWait = job.conversionFailures == 1
                             ? m_conversionRetries.firstWait
                             : std::min(job.conversionWait * 2, m_conversionRetries.longestWait);
    job.dueAt = now + job.conversionWait;
    const bool first = job.failedSince == 0;
    if (first)
        job.failedSince = ++m_failureCount;
    return {job.conversionFailures, job.conversionWait, first};
}

std::optional<std::chrono::milliseconds> JobStates::handoverMissed(const QString &path,
                                                                   std::chrono::milliseconds firstWait,
                                                                   std::chrono::milliseconds longestWait,
                                                                   int attempts, Clock::time_point now)
{
    Job &job = m_jobs[path];
    ++job.handoverFailures;
    if (job.handoverFailures >= attempts)
        return std::nullopt;
    job.handoverWait = job.handoverFailures == 1 ? firstWait : std::min(job.handoverWait * 2, longestWait);
    job.state = State::HandoverHeld;
    job.dueAt = now + job.handoverWait;
    return job.handoverWait;
}

int JobStates::handoverFailures(const QString &path) const
{
    return m_jobs.value(path).handoverFailures;
}

// A job that ends is no longer failing either (gone, or taken by the user's own hand).
void JobStates::end(const QString &path)
{
    m_jobs.remove(path);
}

void JobStates::endLeavingFile(const QString &path)
{
    Job &job = m_jobs[path];
    Job ended;
    ended.state = State::Ended;
    ended.identity = job.identity;
    job = ended;
}

void JobStates::release(const QString &path)
{
    const auto job = m_jobs.find(path);
    if (job == m_jobs.end())
        return;
    if (job->failedSince == 0) {
        m_jobs.erase(job);
        return;
    }
    // Still failing, and due at once.
    job->state = State::ConversionFailed;
    job->identity.reset();
    job->dueAt = {};
}

void JobStates::retryHeldNow(Clock::time_point now)
{
    for (Job &job : m_jobs) {
        if (job.state == State::HandoverHeld)
            job.dueAt = std::min(job.dueAt, now);
    }
}

QStringList JobStates::keepOnly(const QSet<QString> &listed)
{
    QStringList goneFailures;
    for (auto job = m_jobs.begin(); job != m_jobs.end();) {
        // A job under way keeps its record: its own end removes it.
        const bool underWay = job->state == State::Converting || job->state == State::HandingOver ||
                              job->state == State::InPage;
        if (underWay || listed.contains(job.key())) {
            ++job;
            continue;
        }
        if (job->failedSince != 0)
            goneFailures.append(job.key());
        job = m_jobs.erase(job);
    }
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
        if (job->state == State::Converting || job->state == State::HandingOver ||
            job->state == State::InPage)
            paths.insert(job.key());
    }
    return paths;
}

QStringList JobStates::failedConversions() const
{
    QList<std::pair<quint64, QString>> failed;
    for (auto job = m_jobs.cbegin(); job != m_jobs.cend(); ++job) {
        if (job->failedSince != 0)
            failed.append({job->failedSince, job.key()});
    }
    std::sort(failed.begin(), failed.end());
    QStringList paths;
    for (const auto &[since, path] : failed)
        paths.append(path);
    return paths;
}

std::optional<JobStates::Clock::time_point> JobStates::nextDueAt() const
{
    std::optional<Clock::time_point> next;
    for (const Job &job : m_jobs) {
        if (job.state == State::ConversionFailed || job.state == State::HandoverHeld)
            next = next ? std::min(*next, job.dueAt) : job.dueAt;
    }
    return next;
}

} // namespace zentrova
