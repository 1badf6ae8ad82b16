#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace zentrova {

// One entry of the tray icon's context menu: a labelled item or a separator.
struct TrayMenuItem {
    enum class Kind { Label, Separator };

    Kind kind = Kind::Label;
    QString label;
    bool enabled = true;
    std::function<void()> action;

    static TrayMenuItem item(const QString &label, std::function<void()> action)
    {
        return {Kind::Label, label, true, std::move(action)};
    }
    static TrayMenuItem separator() { return {Kind::Separator, {}, false, {}}; }
};

// The notification-area facility as the program uses it, so the set-up and the routing of its
// events can be tested with a fake. Operations may throw a Failure.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~TrayIcon() override = default;

    // Puts the icon into the notification area with the image at iconPath.
    virtual void create(const QString &iconPath, const QString &tooltip) = 0;
    // Replaces the text shown when the pointer rests on the icon.
    virtual void setTooltip(const QString &tooltip) = 0;
    // Replaces the icon's context menu with these entries, in order.
    virtual void setMenu(const QList<TrayMenuItem> &items) = 0;
    virtual void openMenu() = 0;
    // Takes the icon out of the notification area; never fails.
    virtual void remove() noexcept = 0;

Q_SIGNALS:
    // "click", "double-click", "right-click", or another name for anything else.
    void event(const QString &name);
};

} // namespace zentrova
