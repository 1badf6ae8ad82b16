#pragma once

#include "core/windowcontrol.h"

#include <QWidget>

namespace zentrova {

// The program's one top-level window. It stays invisible until it is shown through the
// WindowControl operations; closing it only hides it.
class MainWindow : public QWidget, public WindowControl {
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);

    // Brings a window that the windowing system may have left full screen, maximised or
    // minimised back to normal, then sizes, centres and titles it, and lets it be resized and
    // maximised. Does not show it.
    void setUp();

    // Makes the page the window's whole content.
    void setContent(QWidget *page);

    bool isMinimized() const override;
    bool isActive() const override;
    void restore() override;
    void showActivated() override;
    void focus() override;
    void useActivationToken(const QString &token) override;
    void askForAttention() override;
};

} // namespace zentrova
