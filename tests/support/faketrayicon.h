#pragma once

#include "core/failure.h"
#include "tray/trayicon.h"

#include <QStringList>

#include <functional>

#include <optional>

namespace zentrova::testing {

// A notification area that records what it is given; the test fires its events and picks its
// menu items.
class FakeTrayIcon : public TrayIcon {
    Q_OBJECT

public:
    using TrayIcon::TrayIcon;

    // Set up by the test.
    std::optional<QString> createFailure;
    std::optional<QString> menuFailure;
    // Runs when the icon is created, to look at the rest of the program at that moment.
    std::function<void()> onCreate;

    // Recorded.
    int creations = 0;
    QString iconPath;
    QString tooltip;
    QList<TrayMenuItem> menu;
    int menuOpenings = 0;
    bool removed = false;

    void create(const QString &path, const QString &text) override
    {
        if (createFailure)
            throw Failure(*createFailure);
        ++creations;
        iconPath = path;
        tooltip = text;
        if (onCreate)
            onCreate();
    }

    void setTooltip(const QString &text) override { tooltip = text; }

    void setMenu(const QList<TrayMenuItem> &items) override
    {
        if (menuFailure)
            throw Failure(*menuFailure);
        menu = items;
    }

    void openMenu() override { ++menuOpenings; }

    void remove() noexcept override { removed = true; }

    void fire(const QString &name) { Q_EMIT event(name); }

    // "label" for an enabled item, "(label)" for a disabled one, "-" for a separator.
    QStringList menuLayout() const
    {
        QStringList layout;
        for (const TrayMenuItem &item : menu) {
            if (item.kind == TrayMenuItem::Kind::Separator)
                layout.append(QStringLiteral("-"));
            else
                layout.append(item.enabled ? item.label : QLatin1Char('(') + item.label + QLatin1Char(')'));
        }
        return layout;
    }

    // Runs the menu item with this label, as a click on it would; false when there is none.
    bool choose(const QString &label) const
    {
        for (const TrayMenuItem &item : menu) {
            if (item.kind == TrayMenuItem::Kind::Label && item.label == label && item.enabled &&
                item.action) {
                item.action();
                return true;
            }
        }
        return false;
    }
};

} // namespace zentrova::testing
