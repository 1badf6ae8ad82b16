#pragma once

#include <QString>

#include <functional>

namespace zentrova {

// One instance per user. The running instance holds an OS lock on the lock file for its whole
// life; a second start leaves the wake file behind and ends, and the running instance shows
// its window when its next scan finds that file (WakeSignal).

enum class LockResult { Taken, HeldElsewhere };

// Creates the lock file's folder when missing (a failure there throws), then opens and locks
// the file, and keeps the lock only while that file is still the one at the path (retrying
// when a release deleted it meanwhile). When another process holds it, the wake file is left
// (an existing one untouched), holding activationToken when one is given (the desktop's token for
// this start, which the running instance needs to bring its window to the front; the latest
// start's replaces an earlier one's).
LockResult takeInstanceLock(const QString &lockPath, const QString &wakePath,
                            const QString &activationToken = {});

// Deletes the lock file, then closes the held lock, if any; every failure is ignored.
void releaseInstanceLock(const QString &lockPath);

// When the wake file exists: deletes it (ignoring a failure) and calls showWindow, after handing
// the activation token it holds, if any, to useToken. A token that is not one (too long, not
// printable text) is ignored.
void checkWakeSignal(const QString &wakePath, const std::function<void()> &showWindow,
                     const std::function<void(const QString &token)> &useToken = {});

// The token a wake file's bytes hold, or none.
QString wakeToken(const QByteArray &content);

} // namespace zentrova
