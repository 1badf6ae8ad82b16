#pragma once

#include "tray/notifier.h"

#include <QMap>
#include <QStringList>

namespace zentrova::testing {

// A desktop that records the notices it is asked to show; the test clicks them.
class FakeNotifier : public Notifier {
    Q_OBJECT

public:
    using Notifier::Notifier;

    // Recorded, in order: the text of every notice shown or replaced, and each notice taken away
    // ("withdrawn", "failure withdrawn"); failure notices' texts start with "failure: ".
    QStringList shown;
    // The notices up now, by kind.
    QMap<Kind, QString> showing;

    void show(const QString &text, Kind kind) override
    {
        shown.append(kind == Kind::Failures ? QStringLiteral("failure: ") + text : text);
        showing.insert(kind, text);
    }

    void withdraw(Kind kind) override
    {
        if (showing.remove(kind) > 0)
            shown.append(kind == Kind::Failures ? QStringLiteral("failure withdrawn")
                                                : QStringLiteral("withdrawn"));
    }

    void click() { Q_EMIT activated(); }
};

} // namespace zentrova::testing
