#pragma once

#include "core/failure.h"
#include "core/windowcontrol.h"

#include <QStringList>

#include <optional>

namespace zentrova::testing {

// A window that keeps the state the program can see and records the calls made on it.
class FakeWindow : public WindowControl {
public:
    // Set up by the test.
    bool minimized = false;
    bool visible = false;
    bool active = false;
    // The desktop keeps the window back when it is asked up (focus-stealing prevention).
    bool refusesActivation = false;
    std::optional<QString> showFailure;
    std::optional<QString> focusFailure;

    // Recorded, in order: "restore", "show", "focus", "token:<token>", "attention".
    QStringList calls;

    bool isMinimized() const override { return minimized; }
    bool isActive() const override { return active; }

    void restore() override
    {
        calls.append(QStringLiteral("restore"));
        minimized = false;
    }

    void showActivated() override
    {
        if (showFailure)
            throw Failure(*showFailure);
        calls.append(QStringLiteral("show"));
        visible = true;
    }

    void focus() override
    {
        if (focusFailure)
            throw Failure(*focusFailure);
        calls.append(QStringLiteral("focus"));
        active = active || !refusesActivation;
    }

    void useActivationToken(const QString &token) override { calls.append(QStringLiteral("token:") + token); }

    void askForAttention() override { calls.append(QStringLiteral("attention")); }
};

} // namespace zentrova::testing
