#pragma once

#include <QObject>
#include <QString>

namespace zentrova {

// The desktop's notices as the program uses them: at most one notice of each kind at a time, so
// when and what it tells can be tested with a fake.
class Notifier : public QObject {
    Q_OBJECT

public:
    // Jobs ready in the sending page; jobs that could not be converted. Each kind has its notice,
    // so that news of one kind does not take the other's away.
    enum class Kind { Jobs, Failures };

    using QObject::QObject;
    ~Notifier() override = default;

    // Shows the text as the program's notice of that kind, replacing the one it showed before, if
    // that is still there. Never fails towards the caller: where the desktop shows no notices,
    // nothing is shown.
    virtual void show(const QString &text, Kind kind = Kind::Jobs) = 0;
    // Takes the notice of that kind away, if it is still there; where the desktop cannot, nothing.
    virtual void withdraw(Kind kind = Kind::Jobs) = 0;

Q_SIGNALS:
    // The user clicked a notice.
    void activated();
};

} // namespace zentrova
