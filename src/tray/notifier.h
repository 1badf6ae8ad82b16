#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace zentrova {

// What one notice says and offers.
struct Notice {
    struct Action {
        // Sent back by actionInvoked(); never "default", which is the notice's click.
        QString key;
        QString label;

        bool operator==(const Action &) const = default;
    };

    QString summary;
    QString body;
    QList<Action> actions;
    // A failure the user must act on: shown as critical where the desktop tells them apart.
    bool critical = false;

    bool operator==(const Notice &) const = default;
};

// The desktop's notices as the program uses them: at most one notice of each kind at a time, so
// when and what it tells can be tested with a fake. Every notice stays until the program takes it
// back or the user closes it: none expires.
class Notifier : public QObject {
    Q_OBJECT

public:
    // Jobs ready in the sending page; jobs that wait because the dashboard cannot take them or
    // because they could not be converted. Each kind has its notice, so that news of one kind
    // does not take the other's away.
    enum class Kind { Jobs, Waiting };

    using QObject::QObject;
    ~Notifier() override = default;

    // Shows the notice as the program's notice of that kind, replacing the one it showed before,
    // if that is still there. Never fails towards the caller: where the desktop shows no notices,
    // nothing is shown.
    virtual void show(const Notice &notice, Kind kind = Kind::Jobs) = 0;
    void show(const QString &summary, Kind kind = Kind::Jobs) { show(Notice{summary, {}, {}, false}, kind); }
    // Takes the notice of that kind away, if it is still there; where the desktop cannot, nothing.
    virtual void withdraw(Kind kind = Kind::Jobs) = 0;

Q_SIGNALS:
    // The desktop's activation token for the user's click on a notice, just before activated()
    // or actionInvoked(): the window may come to the front only with it (Wayland).
    void activationToken(const QString &token);
    // The user clicked a notice.
    void activated();
    // The user chose one of a notice's own actions (Notice::Action::key).
    void actionInvoked(const QString &key);
};

} // namespace zentrova
