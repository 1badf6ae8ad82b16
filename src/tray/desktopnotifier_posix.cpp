#include "tray/desktopnotifier.h"

#include "core/diagnosticlog.h"
#include "core/settings.h"

#include <QCoroDBusPendingReply>
#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

#include <optional>

namespace zentrova {

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString DefaultAction = QStringLiteral("default");

// The freedesktop notification service on the session bus. Its calls go out one at a time, so
// that each one replaces the notice the one before it made; a text asked for meanwhile goes next,
// and only the latest of several.
class FreedesktopNotifier : public Notifier {
    Q_OBJECT

public:
    FreedesktopNotifier()
        : m_bus(QDBusConnection::sessionBus())
    {
        // The bus reports its signals only to slots named as text.
        m_bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                      SLOT(onActionInvoked(uint, QString)));
        m_bus.connect(Service, Path, Interface, QStringLiteral("ActivationToken"), this,
                      SLOT(onActivationToken(uint, QString)));
        m_bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                      SLOT(onNotificationClosed(uint, uint)));
    }

    void show(const QString &text) override
    {
        // Without a session bus there is no desktop session to show notices in (a start from a
        // console or a service): nothing to tell and nothing to report.
        if (!m_bus.isConnected())
            return;
        m_next = text;
        if (!m_sending)
            sendAll();
    }

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action)
    {
        if (id != 0 && id == m_id && action == DefaultAction)
            Q_EMIT activated();
    }

    // Sent just before the action: on Wayland the window may come to the front only with it.
    void onActivationToken(uint id, const QString &token)
    {
        if (id != 0 && id == m_id)
            qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    }

    void onNotificationClosed(uint id, uint /*reason*/)
    {
        if (id != 0 && id == m_id)
            m_id = 0;
    }

private:
    QCoro::Task<> sendAll()
    {
        const QPointer<FreedesktopNotifier> self(this);
        m_sending = true;
        while (m_next) {
            const QString text = *std::exchange(m_next, std::nullopt);
            QDBusMessage call =
                QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
            const QVariantMap hints{{QStringLiteral("desktop-entry"), DesktopEntryId}};
            call << AppTitle << m_id << DesktopEntryId << text << QString()
                 << QStringList{DefaultAction, QStringLiteral("Open Zentrova")} << hints << qint32(-1);
            const QDBusPendingReply<uint> reply = co_await QDBusPendingReply<uint>(m_bus.asyncCall(call));
            if (!self)
                co_return;
            if (reply.isError()) {
                // Where no service runs every notice fails alike: said once, until one gets through.
                if (!m_failureLogged)
                    _log(QStringLiteral("Desktop notification failed: ") + reply.error().message());
                m_failureLogged = true;
                continue;
            }
            m_failureLogged = false;
            m_id = reply.value();
        }
        m_sending = false;
    }

    QDBusConnection m_bus;
    // The service's number for the notice shown last; 0 for none.
    uint m_id = 0;
    std::optional<QString> m_next;
    bool m_sending = false;
    bool m_failureLogged = false;
};

} // namespace

std::unique_ptr<Notifier> createDesktopNotifier(SystemTrayIcon &)
{
    return std::make_unique<FreedesktopNotifier>();
}

} // namespace zentrova

#include "desktopnotifier_posix.moc"
