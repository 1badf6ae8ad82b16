#include "tray/desktopnotifier.h"

#include "core/settings.h"
#include "tray/systemtrayicon.h"

#include <QSystemTrayIcon>

namespace zentrova {

namespace {

// The tray icon's balloon: Windows shows one at a time, a new one in place of the last. Without a
// tray icon there is none.
class BalloonNotifier : public Notifier {
public:
    explicit BalloonNotifier(SystemTrayIcon &tray)
        : m_tray(tray)
    {}

    using Notifier::show;
    // A balloon has no actions of its own; its click brings the window up.
    void show(const Notice &notice, Kind) override
    {
        QSystemTrayIcon *icon = m_tray.systemIcon();
        if (!icon)
            return;
        if (!m_connected) {
            connect(icon, &QSystemTrayIcon::messageClicked, this, [this] { Q_EMIT activated(); });
            m_connected = true;
        }
        const QString text =
            notice.body.isEmpty() ? notice.summary : notice.summary + QLatin1Char('\n') + notice.body;
        icon->showMessage(AppTitle, text,
                          notice.critical ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information, 0);
    }

    // A balloon goes by itself after a few seconds and cannot be taken back.
    void withdraw(Kind) override {}

private:
    SystemTrayIcon &m_tray;
    bool m_connected = false;
};

} // namespace

std::unique_ptr<Notifier> createDesktopNotifier(SystemTrayIcon &tray)
{
    return std::make_unique<BalloonNotifier>(tray);
}

} // namespace zentrova
