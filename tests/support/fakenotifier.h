#pragma once

#include "tray/notifier.h"

#include <QStringList>

namespace zentrova::testing {

// A desktop that records the notices it is asked to show; the test clicks them.
class FakeNotifier : public Notifier {
    Q_OBJECT

public:
    using Notifier::Notifier;

    // Recorded, in order: the text of every notice shown or replaced.
    QStringList shown;

    void show(const QString &text) override { shown.append(text); }

    void click() { Q_EMIT activated(); }
};

} // namespace zentrova::testing
