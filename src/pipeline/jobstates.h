#pragma once

#include "pipeline/fileidentity.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace zentrova {

// Where each print job stands, by its spool path: under way (converted, handed over, in the
// sending page), failed to convert and when it is tried next, held back after a hand-over that
// missed the page, or ended with its spool file left behind. Each job has one record here, and
// the scans, the notices and the tray read the jobs' states from it. The time is an argument, as
// JobReadiness takes it, so that the schedule can be followed with a clock of the caller's.
class JobStates {
public:
    using Clock = std::chrono::steady_clock;

    enum class State { Converting, HandingOver, InPage, ConversionFailed, HandoverHeld, Ended };

    // A job that cannot be converted is tried again at the next scan, then after twice as long
    // each time up to the longest wait: at most 8 tries in its first 2 minutes and 6 an hour after
    // its first hour, so that a job that always fails keeps no converter busy.
    struct RetrySchedule {
        std::chrono::milliseconds firstWait;
        std::chrono::milliseconds longestWait;
    };

    explicit JobStates(RetrySchedule conversionRetries);

    // What a scan may do with the file as it is now.
    enum class Availability {
        Free,
        // Its job is under way.
        InFlight,
        // Failed or held back and not yet due, or ended and unchanged.
        Waiting,
        // Its job ended with the file left behind, and the file has changed since: a new job.
        ChangedSinceEnded,
    };
    // A failed or held job whose file has changed is free at once; its record goes.
    Availability availability(const QString &path, const std::optional<FileIdentity> &identity,
                              Clock::time_point now);

    // A try at the job starts with the file as it is; a failed job keeps its count of tries.
    void start(const QString &path, const std::optional<FileIdentity> &identity);
    // Converted; true when the job had failed before.
    bool handingOver(const QString &path);
    void inPage(const QString &path);

    struct Failure {
        // Tries that failed since the job was first found, or since its file last changed.
        int tries = 0;
        std::chrono::milliseconds wait{0};
        // The job's first failure: the user is to be told.
        bool first = false;
    };
    // The try failed to make a PDF; the job is tried again after the returned wait.
    Failure conversionFailed(const QString &path, Clock::time_point now);

    // The hand-over missed the page: held back for its next try, or, after its last, none.
    std::optional<std::chrono::milliseconds> handoverMissed(const QString &path,
                                                            std::chrono::milliseconds firstWait,
                                                            std::chrono::milliseconds longestWait,
                                                            int attempts, Clock::time_point now);
    int handoverFailures(const QString &path) const;

    // The job is over; with its spool file left behind (as it was converted), the file is not
    // taken again while unchanged.
    void end(const QString &path);
    void endLeavingFile(const QString &path);
    // Not tried now after all (the page went away, the file changed): no try counted, and a job
    // that was failing stays so, due at once.
    void release(const QString &path);

    // Jobs held back after a missed hand-over are due now.
    void retryHeldNow(Clock::time_point now);

    // The scan's listing: records of files no longer there go, and the failing jobs among them
    // are returned.
    QStringList keepOnly(const QSet<QString> &listed);

    std::optional<State> state(const QString &path) const;
    QSet<QString> inFlight() const;
    // Jobs that failed to convert and have not been converted since (also while tried again),
    // oldest failure first.
    QStringList failedConversions() const;
    // When the first failed or held job falls due; none while none waits.
    std::optional<Clock::time_point> nextDueAt() const;

private:
    struct Job {
        State state = State::Converting;
        std::optional<FileIdentity> identity;
        int conversionFailures = 0;
        std::chrono::milliseconds conversionWait{0};
        int handoverFailures = 0;
        std::chrono::milliseconds handoverWait{0};
        Clock::time_point dueAt;
        // Order of the first failure, for the notice.
        quint64 failedSince = 0;
    };

    RetrySchedule m_conversionRetries;
    QHash<QString, Job> m_jobs;
    quint64 m_failureCount = 0;
};

} // namespace zentrova
