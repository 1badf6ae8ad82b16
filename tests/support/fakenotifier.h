#pragma once

#include "tray/notifier.h"

#include <QMap>
#include <QStringList>

namespace zentrova::testing {

// A desktop that records the notices it is asked to show; the test clicks them and chooses their
// actions.
class FakeNotifier : public Notifier {
    Q_OBJECT

public:
    using Notifier::Notifier;
    using Notifier::show;

    // Recorded, in order: every notice shown or replaced, as its summary (with " | " and its body
    // when it has one), and each notice taken away ("withdrawn", "waiting withdrawn"); the
    // waiting jobs' notices start with "waiting: ".
    QStringList shown;
    // The notices up now, by kind.
    QMap<Kind, Notice> showing;

    void show(const Notice &notice, Kind kind) override
    {
        QString text = notice.summary;
        if (!notice.body.isEmpty())
            text += QStringLiteral(" | ") + notice.body;
        shown.append(kind == Kind::Waiting ? QStringLiteral("waiting: ") + text : text);
        showing.insert(kind, notice);
    }

    void withdraw(Kind kind) override
    {
        if (showing.remove(kind) > 0)
            shown.append(kind == Kind::Waiting ? QStringLiteral("waiting withdrawn")
                                               : QStringLiteral("withdrawn"));
    }

    // The user clicks the notice; a desktop that gives a token for the click sends it first.
    void click(const QString &token = {})
    {
        if (!token.isEmpty())
            Q_EMIT activationToken(token);
        Q_EMIT activated();
    }
    // The user chooses one of the actions of the notice of that kind.
    void choose(const QString &key) { Q_EMIT actionInvoked(key); }
};

} // namespace zentrova::testing
