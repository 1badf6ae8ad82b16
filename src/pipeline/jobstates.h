#pragma once

#include "pipeline/fileidentity.h"
#include "pipeline/handoveroutcome.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace zentrova {

// Where each print job stands, by its spool path: under way (converted, waiting for its turn at
// the sending page, handed over, in the page), failed to convert and when it is tried next, held
// back after a hand-over that missed the page (and why), or ended with its spool file left
// behind. Each job has one record here, and every change to any of them goes out as changed():
// the scans, the notices, the tray and the window read the jobs' states from here. The time is
// an argument, as JobReadiness takes it, so that the schedule can be followed with a clock of the
// caller's.
class JobStates : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    enum class State {
        Converting,
        WaitingForPage,
        HandingOver,
        InPage,
        ConversionFailed,
        HandoverHeld,
        Ended
    };

    // A job that cannot be converted is tried again at the next scan, then after twice as long
    // each time up to the longest wait: at most 8 tries in its first 2 minutes and 6 an hour after
    // its first hour, so that a job that always fails keeps no converter busy.
    struct RetrySchedule {
        std::chrono::milliseconds firstWait;
        std::chrono::milliseconds longestWait;
    };

    // A job the dashboard could not take is tried again after the first wait for as long as it
    // has been held back less than steadyFor, then after twice as long each time up to the longest
    // wait: soon after a short outage, rarely during one that lasts for hours.
    struct HoldSchedule {
        std::chrono::milliseconds firstWait;
        std::chrono::milliseconds steadyFor;
        std::chrono::milliseconds longestWait;
    };

    explicit JobStates(RetrySchedule conversionRetries, QObject *parent = nullptr);

    void setConversionRetries(RetrySchedule conversionRetries) { m_conversionRetries = conversionRetries; }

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

    // A try at the job starts with the file as it is; a failed or held job keeps its count of
    // tries and what it waits for.
    void start(const QString &path, const std::optional<FileIdentity> &identity);
    // Converted; true when the job had failed before.
    bool handingOver(const QString &path);
    // Its PDF waits for its turn at the sending page (true), or has been given it (false).
    void waitingForPage(const QString &path, bool waiting);
    // The PDF is in the sending page: the job is held back no longer.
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

    struct Hold {
        // Hand-overs that missed the page in a row.
        int tries = 0;
        // None: the job waits for the user to sign in (retryHeldNow), with no try of its own.
        std::optional<std::chrono::milliseconds> wait;
        // The job was not held back before this miss.
        bool first = false;
    };
    // The hand-over missed the page for this reason: the job is held back until its next try.
    // There is no last try: the job waits until the dashboard takes it or the user drops it.
    Hold handoverMissed(const QString &path, HoldReason reason, const HoldSchedule &schedule,
                        Clock::time_point now);

    // The job is over; with its spool file left behind (as it was converted), the file is not
    // taken again while unchanged.
    void end(const QString &path);
    void endLeavingFile(const QString &path);
    // Not tried now after all (the page went away, the file changed): no try counted, and a job
    // that was failing or held stays so, due at once.
    void release(const QString &path);

    // Jobs held back after a missed hand-over are due now.
    void retryHeldNow(Clock::time_point now);

    // The user may drop a job that waits for nothing of the program's: one that failed to
    // convert or is held back, and is not being tried this moment.
    bool mayDrop(const QString &path) const;

    // The scan's listing: records of files no longer there go, and the failing jobs among them
    // are returned.
    QStringList keepOnly(const QSet<QString> &listed);

    std::optional<State> state(const QString &path) const;
    QSet<QString> inFlight() const;
    // Jobs that failed to convert and have not been converted since (also while tried again),
    // oldest failure first.
    QStringList failedConversions() const;
    // A job held back is to be tried again after a wait of its own (its tries load the sending
    // page themselves).
    bool anyHeldOnSchedule() const;

    // A job as the user is told of it.
    struct Entry {
        QString path;
        State state = State::Converting;
        // Held back (also while it is tried again), and why; none when the dashboard has not
        // missed it since it was last in the page.
        std::optional<HoldReason> heldFor;
        // Failed to convert and not converted since (also while it is tried again).
        bool failedToConvert = false;
    };
    // Every job there is a record of, oldest first (as first found, or first failed or held).
    QList<Entry> entries() const;

Q_SIGNALS:
    // Some job's record changed: read entries() for where they stand now.
    void changed();

private:
    struct Job {
        State state = State::Converting;
        std::optional<FileIdentity> identity;
        int conversionFailures = 0;
        std::chrono::milliseconds conversionWait{0};
        int handoverFailures = 0;
        std::chrono::milliseconds handoverWait{0};
        std::optional<HoldReason> heldFor;
        Clock::time_point heldSince;
        Clock::time_point dueAt;
        // Order of the first failure, for the notice.
        quint64 failedSince = 0;
        // Order of the record, for the notice.
        quint64 order = 0;
    };

    Job &record(const QString &path);

    RetrySchedule m_conversionRetries;
    QHash<QString, Job> m_jobs;
    quint64 m_failureCount = 0;
    quint64 m_records = 0;
};

} // namespace zentrova
