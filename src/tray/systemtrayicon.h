#pragma once

#include "tray/trayicon.h"

#include <QSystemTrayIcon>

#include <memory>

class QMenu;

namespace zentrova {

// The tray icon on Qt's QSystemTrayIcon.
class SystemTrayIcon : public TrayIcon {
    Q_OBJECT

public:
    explicit SystemTrayIcon(QObject *parent = nullptr);
    ~SystemTrayIcon() override;

    // Throws when the desktop has no notification area to put the icon in.
    void create(const QString &iconPath, const QString &tooltip) override;
    // Does nothing before create().
    void setTooltip(const QString &tooltip) override;
    void setMenu(const QList<TrayMenuItem> &items) override;
    void openMenu() override;
    void remove() noexcept override;

    // Null until create() succeeded; for tests that look at what the platform was given.
    QSystemTrayIcon *systemIcon() const { return m_icon.get(); }
    QMenu *menu() const { return m_menu.get(); }

    static QString eventName(QSystemTrayIcon::ActivationReason reason);

private:
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

} // namespace zentrova
