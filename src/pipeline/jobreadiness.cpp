/*
 * Combines announcements, the writer's state and the age of the last change into one answer per
 * file. Announcements put a path into either m_writing or m_announced, and isComplete weighs them
 * against what the caller has just seen of the file. A file that is not ready gets a record in
 * m_heldBack, from which nextQuietAt and heldBackLongerThan are answered. Nothing here reads a
 * clock or the disk: the caller passes both in.
 */
#include "pipeline/jobreadiness.h"

#include <algorithm>

namespace zentrova {

void JobReadiness::announceComplete(const QString &path, const FileIdentity &identity)
{
    m_writing.remove(path);
    m_announced.insert(path, identity);
}

void JobReadiness::announceWriting(const QString &path)
{
    m_announced.remove(path);
    m_writing.insert(path);
}

void JobReadiness::forgetAnnouncements()
{
    m_announced.clear();
    m_writing.clear();
}

bool JobReadiness::isComplete(const QString &path, const FileIdentity &identity, WriterState writer,
                              Clock::time_point now, qint64 wallNs)
{
    // A path in m_writing is held back even when the writer's state is Closed; it has to leave
    // that set first, through announceComplete or one of the forgetting methods.
    if (writer == WriterState::Writing || m_writing.contains(path)) {
        // No quiet time runs while the file is being written, so it must not count in nextQuietAt.
        holdBack(path, identity, now).quietAt.reset();
        return false;
    }
    const auto announced = m_announced.constFind(path);
    // An announcement holds only for the identity it came with; a file changed since then has to
    // go through the quiet time.
    if (writer == WriterState::Closed || (announced != m_announced.cend() && *announced == identity)) {
        m_heldBack.remove(path);
        return true;
    }
    const std::chrono::nanoseconds sinceChange(wallNs - identity.modifiedNs);
    HeldBack &held = holdBack(path, identity, now);
    // Either clock will do: the wall clock against the file's own time, or the steady clock
    // against when this identity was first seen.
    if (sinceChange >= QuietTime || now - held.unchangedSince >= QuietTime) {
        m_heldBack.remove(path);
        return true;
    }
    // A time in the future (another machine's clock) counts from when the file was first seen.
    const Clock::duration untilQuiet =
        sinceChange.count() >= 0 ? std::chrono::duration_cast<Clock::duration>(QuietTime - sinceChange)
                                 : std::chrono::duration_cast<Clock::duration>(QuietTime);
    // A file first seen 0.5 s after its change is due in 1.5 s. With a file time in the future,
    // the time first seen plus 2 s is the bound, so repeated calls do not push it back.
    held.quietAt = std::min(now + untilQuiet, held.unchangedSince + QuietTime);
    return false;
}

std::optional<JobReadiness::Clock::time_point> JobReadiness::nextQuietAt() const
{
    std::optional<Clock::time_point> first;
    for (const HeldBack &held : m_heldBack) {
        if (held.quietAt && (!first || *held.quietAt < *first))
            first = held.quietAt;
    }
    return first;
}

QStringList JobReadiness::heldBackLongerThan(std::chrono::milliseconds limit, Clock::time_point now)
{
    QStringList paths;
    for (auto held = m_heldBack.begin(); held != m_heldBack.end(); ++held) {
        if (!held->reported && now - held->heldSince > limit) {
            held->reported = true;
            paths.append(held.key());
        }
    }
    paths.sort();
    return paths;
}

void JobReadiness::forget(const QString &path)
{
    m_announced.remove(path);
    m_writing.remove(path);
    m_heldBack.remove(path);
}

void JobReadiness::keepOnly(const QSet<QString> &paths)
{
    m_announced.removeIf([&paths](const auto &entry) { return !paths.contains(entry.key()); });
    m_writing.removeIf([&paths](const QString &path) { return !paths.contains(path); });
    m_heldBack.removeIf([&paths](const auto &entry) { return !paths.contains(entry.key()); });
}

JobReadiness::HeldBack &JobReadiness::holdBack(const QString &path, const FileIdentity &identity,
                                               Clock::time_point now)
{
    auto held = m_heldBack.find(path);
    if (held == m_heldBack.end())
        return *m_heldBack.insert(path, HeldBack{identity, now, now, std::nullopt, false});
    // A change starts the quiet time over; how long the file has been held back does not.
    if (held->identity != identity) {
        held->identity = identity;
        held->unchangedSince = now;
    }
    return *held;
}

} // namespace zentrova
