#include "window/windowactivation.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QPointer>
#include <QtGui/qguiapplication_platform.h>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zentrova {

namespace {

// Read once, before the toolkit runs: Qt's X11 platform takes DESKTOP_STARTUP_ID out of the
// environment as it starts.
const QString StartupToken = [] {
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    return token.isEmpty() ? qEnvironmentVariable("DESKTOP_STARTUP_ID") : token;
}();

// The property changed only to learn the server's time: appending nothing to it leaves it as it
// is, and the server still tells of the change, with its time.
constexpr char TimeProperty[] = "_ZENTROVA_SERVER_TIME";
// An X server answers at once; this only keeps a lost notice from keeping the window back.
constexpr std::chrono::milliseconds LongestWait{1000};

// Asks the X server for its time through a property change on the window, and runs what waits for
// it once Qt has read the change's notice: Qt keeps the time of the last event it read and puts it
// into the window's user time and its request for the focus, so both carry this fresh time.
class FreshServerTime : public QObject, public QAbstractNativeEventFilter {
public:
    static FreshServerTime &instance()
    {
        // Owned by the application, so it goes with the connection it uses.
        static QPointer<FreshServerTime> made;
        if (!made)
            made = new FreshServerTime(qApp);
        return *made;
    }

    void ask(xcb_connection_t *connection, xcb_window_t window, std::function<void()> then)
    {
        m_waiting.push_back(std::move(then));
        if (m_fallback->isActive())
            return;
        m_window = window;
        if (m_atom == XCB_ATOM_NONE)
            m_atom = internAtom(connection);
        if (m_atom == XCB_ATOM_NONE) {
            QTimer::singleShot(0, this, &FreshServerTime::runWaiting);
            return;
        }
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, m_atom, XCB_ATOM_CARDINAL, 32, 0,
                            nullptr);
        xcb_flush(connection);
        m_fallback->start();
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (!m_fallback->isActive() || eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *notice = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (notice->window != m_window || notice->atom != m_atom)
            return false;
        m_fallback->stop();
        // Qt reads the notice's time right after the filters have seen it: the waiting requests
        // run after that.
        QMetaObject::invokeMethod(this, &FreshServerTime::runWaiting, Qt::QueuedConnection);
        return false;
    }

private:
    explicit FreshServerTime(QObject *parent)
        : QObject(parent)
        , m_fallback(new QTimer(this))
    {
        m_fallback->setSingleShot(true);
        m_fallback->setInterval(LongestWait);
        connect(m_fallback, &QTimer::timeout, this, &FreshServerTime::runWaiting);
        qApp->installNativeEventFilter(this);
    }

    ~FreshServerTime() override
    {
        if (qApp)
            qApp->removeNativeEventFilter(this);
    }

    static xcb_atom_t internAtom(xcb_connection_t *connection)
    {
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(connection, 0, std::strlen(TimeProperty), TimeProperty);
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        if (!reply)
            return XCB_ATOM_NONE;
        const xcb_atom_t atom = reply->atom;
        std::free(reply);
        return atom;
    }

    void runWaiting()
    {
        m_fallback->stop();
        std::vector<std::function<void()>> waiting;
        waiting.swap(m_waiting);
        for (const std::function<void()> &then : waiting)
            then();
    }

    QTimer *m_fallback;
    std::vector<std::function<void()>> m_waiting;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_atom_t m_atom = XCB_ATOM_NONE;
};

bool onWayland()
{
    return QGuiApplication::platformName() == u"wayland";
}

} // namespace

void whenReadyToActivate(QWidget &window, std::function<void()> bringUp)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) {
        bringUp();
        return;
    }
    FreshServerTime::instance().ask(x11->connection(), xcb_window_t(window.winId()), std::move(bringUp));
}

void useActivationToken(const QString &token)
{
    // Qt's Wayland platform activates a window with the token it finds there, once. On X11 the
    // fresh server time the request carries is never older than a token's.
    if (onWayland() && !token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
}

QString startupActivationToken()
{
    return StartupToken;
}

void askForAttention(QWidget &window)
{
    if (!onWayland()) {
        QApplication::alert(&window);
        return;
    }
    // Qt's Wayland platform has no urgency of its own. An activation request whose token the
    // compositor did not hand out for a user's action gives no focus; KWin marks the window as
    // asking for attention instead (its taskbar entry).
    if (qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN"))
        qputenv("XDG_ACTIVATION_TOKEN", "zentrova-asks-for-attention");
    window.activateWindow();
}

} // namespace zentrova
