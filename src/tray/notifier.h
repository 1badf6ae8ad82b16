#pragma once

#include <QObject>
#include <QString>

namespace zentrova {

// The desktop's notices as the program uses them: one notice of its own at a time, so when and
// what it tells can be tested with a fake.
class Notifier : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~Notifier() override = default;

    // Shows the text as the program's notice, replacing the one it showed before, if that is still
    // there. Never fails towards the caller: where the desktop shows no notices, nothing is shown.
    virtual void show(const QString &text) = 0;

Q_SIGNALS:
    // The user clicked the notice.
    void activated();
};

} // namespace zentrova
