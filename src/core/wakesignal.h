#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class QTimer;

namespace zentrova {

// The wake file a second start leaves (takeInstanceLock): each look that finds it deletes it and
// tells once. It is looked for at the start of every scan of the spool folder and, where no scans
// run (the browser did not start), at a period of its own.
class WakeSignal : public QObject {
    Q_OBJECT

public:
    explicit WakeSignal(QString wakePath, QObject *parent = nullptr);

    // Looks for the wake file now.
    void check();
    // Looks for it at every period from now on, until stop().
    void checkEvery(std::chrono::milliseconds period);
    void stop();

Q_SIGNALS:
    // The desktop's activation token the second start left in the file, just before woken(): the
    // window may come to the front only with it (Wayland, X11 with focus-stealing prevention).
    void activationToken(const QString &token);
    // A second start asked for the window.
    void woken();

private:
    const QString m_wakePath;
    QTimer *m_timer = nullptr;
};

} // namespace zentrova
