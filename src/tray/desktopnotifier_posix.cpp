#include "tray/desktopnotifier.h"

#include "core/diagnosticlog.h"
#include "core/settings.h"

#include <QCoroDBusPendingReply>
#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QPointer>
#include <QSet>
#include <QVariantMap>

#include <array>
#include <optional>

namespace zentrova {

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString DefaultAction = QStringLiteral("default");

// The freedesktop notification service on the session bus, one notice of each kind. Every notice
// is resident and never expires (expire_timeout 0): it stays until the program takes it back or the
// user closes it, also after the user chose one of its actions. Each kind's calls go out one at a
// time, so that each one replaces (or closes) the notice the one before it
// made; what is asked for meanwhile goes next, and only the latest of several.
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

    using Notifier::show;
    void show(const Notice &notice, Kind kind) override { ask(kind, notice); }

    void withdraw(Kind kind) override { ask(kind, std::nullopt); }

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action)
    {
        if (!isOurs(id))
            return;
        if (action == DefaultAction)
            Q_EMIT activated();
        else
            Q_EMIT actionInvoked(action);
    }

    // Sent just before the action: on Wayland the window may come to the front only with it.
    void onActivationToken(uint id, const QString &token)
    {
        if (isOurs(id))
            Q_EMIT activationToken(token);
    }

    void onNotificationClosed(uint id, uint /*reason*/)
    {
        for (Slot &notice : m_notices) {
            if (id != 0 && id == notice.id)
                notice.id = 0;
        }
    }

private:
    struct Slot {
        // The service's number for the notice shown last; 0 for none.
        uint id = 0;
        // What to do next: show a notice, or (none) close the one shown.
        std::optional<std::optional<Notice>> next;
        bool sending = false;
    };

    // A notice the program took back may still be clicked where the desktop is slow to close it.
    bool isOurs(uint id) const { return id != 0 && m_shownIds.contains(id); }

    void ask(Kind kind, std::optional<Notice> text)
    {
        // Without a session bus there is no desktop session to show notices in (a start from a
        // console or a service): nothing to tell and nothing to report.
        if (!m_bus.isConnected())
            return;
        Slot &notice = m_notices[std::size_t(kind)];
        // Engaged even for a close (an empty text), which a plain assignment would not make it.
        notice.next.emplace(std::move(text));
        if (!notice.sending)
            sendAll(kind);
    }

    QCoro::Task<> sendAll(Kind kind)
    {
        const QPointer<FreedesktopNotifier> self(this);
        Slot *notice = &m_notices[std::size_t(kind)];
        notice->sending = true;
        while (notice->next) {
            const std::optional<Notice> text = *std::exchange(notice->next, std::nullopt);
            if (!text) {
                const uint id = std::exchange(notice->id, 0);
                if (id == 0)
                    continue;
                QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface,
                                                                   QStringLiteral("CloseNotification"));
                call << id;
                const QDBusPendingReply<> reply = co_await QDBusPendingReply<>(m_bus.asyncCall(call));
                if (!self)
                    co_return;
                notice = &m_notices[std::size_t(kind)];
                // Closed by the user meanwhile, or the service went: nothing left to take away.
                continue;
            }
            QDBusMessage call =
                QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
            // Resident: kept after an action, as it still tells what holds until the program takes
            // it back. Urgency 2 (critical) keeps a failure on desktops that drop other notices.
            const QVariantMap hints{
                {QStringLiteral("desktop-entry"), DesktopEntryId},
                {QStringLiteral("resident"), true},
                {QStringLiteral("urgency"), QVariant::fromValue(uchar(text->critical ? 2 : 1))}};
            QStringList actions{DefaultAction, QStringLiteral("Open Zentrova")};
            for (const Notice::Action &action : text->actions)
                actions << action.key << action.label;
            call << AppTitle << notice->id << DesktopEntryId << text->summary << text->body << actions
                 << hints << qint32(0);
            const QDBusPendingReply<uint> reply = co_await QDBusPendingReply<uint>(m_bus.asyncCall(call));
            if (!self)
                co_return;
            notice = &m_notices[std::size_t(kind)];
            if (reply.isError()) {
                // Where no service runs every notice fails alike: said once, until one gets through.
                if (!m_failureLogged)
                    _log(QStringLiteral("Desktop notification failed: ") + reply.error().message());
                m_failureLogged = true;
                continue;
            }
            m_failureLogged = false;
            notice->id = reply.value();
            m_shownIds.insert(notice->id);
        }
        notice->sending = false;
    }

    QDBusConnection m_bus;
    std::array<Slot, 2> m_notices;
    QSet<uint> m_shownIds;
    bool m_failureLogged = false;
};

} // namespace

std::unique_ptr<Notifier> createDesktopNotifier(SystemTrayIcon &)
{
    return std::make_unique<FreedesktopNotifier>();
}

} // namespace zentrova

#include "desktopnotifier_posix.moc"
