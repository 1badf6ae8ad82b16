#pragma once

#include "pipeline/fileidentity.h"
#include "pipeline/writerstate.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace zentrova {

// Tells when a spool file is complete, so that no job is taken while its writer is still at it.
// A file is complete when nobody holds it open for writing (where the system tells), or when it
// was announced complete as it now is (renamed in, or closed by its writer). A file seen written
// to and not yet closed is not. Any other file is complete once it has stayed as it is for a
// quiet time: its last change lies that far back, or it was seen unchanged that long. Keeps what
// it learns per path until told to forget it.
class JobReadiness {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds QuietTime{2};

    // The file was announced complete, and this is how it looked then.
    void announceComplete(const QString &path, const FileIdentity &identity);
    // The file was written to by a writer that has not closed it yet.
    void announceWriting(const QString &path);
    // Events were lost: what they told no longer holds.
    void forgetAnnouncements();

    // Whether the file, as it is now, may be taken. `wallNs` is the wall-clock time, in the
    // nanoseconds since 1970 that file times are given in.
    bool isComplete(const QString &path, const FileIdentity &identity, WriterState writer,
                    Clock::time_point now, qint64 wallNs);

    // When the first file held back will have been quiet long enough; none while none is due.
    std::optional<Clock::time_point> nextQuietAt() const;

    // Files held back for longer than the limit, each given once for as long as it is held back.
    QStringList heldBackLongerThan(std::chrono::milliseconds limit, Clock::time_point now);

    // The path's job has started, or it is gone: what was learnt of it no longer holds.
    void forget(const QString &path);
    void keepOnly(const QSet<QString> &paths);

private:
    struct HeldBack {
        FileIdentity identity;
        Clock::time_point heldSince;
        Clock::time_point unchangedSince;
        std::optional<Clock::time_point> quietAt;
        bool reported = false;
    };

    HeldBack &holdBack(const QString &path, const FileIdentity &identity, Clock::time_point now);

    QHash<QString, FileIdentity> m_announced;
    QSet<QString> m_writing;
    QHash<QString, HeldBack> m_heldBack;
};

} // namespace zentrova
