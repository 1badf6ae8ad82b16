#include "tray/systemtrayicon.h"

#include "core/failure.h"

#include <QApplication>
#include <QCursor>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QStyle>

namespace zentrova {

namespace {

// An icon file Qt cannot read (the executable itself, a damaged copy) still has to give the
// user something to click: the file's own icon as the desktop shows it, else a stock one.
QIcon iconFor(const QString &path)
{
    QIcon icon(path);
    if (!icon.isNull())
        return icon;
    icon = QFileIconProvider().icon(QFileInfo(path));
    if (!icon.isNull())
        return icon;
    return QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
}

} // namespace

SystemTrayIcon::SystemTrayIcon(QObject *parent)
    : TrayIcon(parent)
{}

SystemTrayIcon::~SystemTrayIcon() = default;

void SystemTrayIcon::create(const QString &iconPath, const QString &tooltip)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        throw Failure(QStringLiteral("No system tray available"));

    m_icon = std::make_unique<QSystemTrayIcon>(iconFor(iconPath));
    m_icon->setToolTip(tooltip);
    connect(m_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { Q_EMIT event(eventName(reason)); });
    m_icon->show();
}

void SystemTrayIcon::setTooltip(const QString &tooltip)
{
    if (m_icon)
        m_icon->setToolTip(tooltip);
}

void SystemTrayIcon::setMenu(const QList<TrayMenuItem> &items)
{
    auto menu = std::make_unique<QMenu>();
    for (const TrayMenuItem &item : items) {
        if (item.kind == TrayMenuItem::Kind::Separator) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(item.label);
        action->setEnabled(item.enabled);
        connect(action, &QAction::triggered, this, [run = item.action] {
            if (run)
                run();
        });
    }
    if (m_icon)
        m_icon->setContextMenu(menu.get());
    m_menu = std::move(menu);
}

void SystemTrayIcon::openMenu()
{
    // Where the platform opens an attached menu on a right click itself, it is already up.
    if (m_menu && !m_menu->isVisible())
        m_menu->popup(QCursor::pos());
}

void SystemTrayIcon::remove() noexcept
{
    try {
        if (m_icon)
            m_icon->hide();
    } catch (...) {
        // Leaving is what matters; a tray that will not let go is not worth stopping for.
    }
}

QString SystemTrayIcon::eventName(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return QStringLiteral("click");
    case QSystemTrayIcon::DoubleClick:
        return QStringLiteral("double-click");
    case QSystemTrayIcon::Context:
        return QStringLiteral("right-click");
    case QSystemTrayIcon::MiddleClick:
        return QStringLiteral("middle-click");
    case QSystemTrayIcon::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

} // namespace zentrova
