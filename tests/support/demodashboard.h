#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

#include <memory>

namespace zentrova::testing {

// Runs the demo dashboard (tools/demo-dashboard/dashboard.py) for a test, on a free port, and
// reads the requests and uploads it reports. QtWebEngine reads its command-line flags once per
// process, so a test executable routes its browsers to one dashboard for its whole run and
// changes the dashboard's behaviour with control() rather than starting another one.
//
//     DemoDashboard dashboard({QStringLiteral("--delay"), QStringLiteral("/login/app.php=2")});
//     QVERIFY(dashboard.isRunning());
//     dashboard.routeBrowsersHere();      // before the first browser of the process is made
//     (or, in initTestCase: m_dashboard = DemoDashboard::startForBrowsers(); QVERIFY(m_dashboard);)
//     ... load dashboard.url("/login/app.php") ...
//     QTRY_COMPARE(dashboard.requests().size(), 1);
class DemoDashboard {
public:
    explicit DemoDashboard(const QStringList &arguments = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"), QStringList{QStringLiteral(ZENTROVA_DEMO_DASHBOARD),
                                                               QStringLiteral("--control-stdin")} +
                                                       arguments);
        const QJsonObject listening = nextEvent(QStringLiteral("listening"));
        m_port = listening.value(QStringLiteral("port")).toInt();
        m_host = listening.value(QStringLiteral("host")).toString();
    }

    ~DemoDashboard()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    DemoDashboard(const DemoDashboard &) = delete;
    DemoDashboard &operator=(const DemoDashboard &) = delete;

    bool isRunning() const { return m_port > 0 && m_process.state() == QProcess::Running; }
    int port() const { return m_port; }
    QString host() const { return m_host; }

    // An address on the dashboard, under the host name the program uses for it.
    QUrl url(const QString &path) const { return QUrl(QStringLiteral("https://") + m_host + path); }

    // An address on this machine where nothing listens: a free port, closed again.
    static QUrl unreachableUrl(const QString &path)
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const quint16 port = probe.serverPort();
        probe.close();
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path));
    }

    // The flags that send the browser's requests for the host here and accept its certificate.
    QByteArray chromiumFlags() const
    {
        return QStringLiteral(R"(--host-resolver-rules="MAP %1 127.0.0.1:%2" --ignore-certificate-errors)")
            .arg(m_host)
            .arg(m_port)
            .toUtf8();
    }

    void routeBrowsersHere() const { qputenv("QTWEBENGINE_CHROMIUM_FLAGS", chromiumFlags()); }

    // A dashboard for a test executable's whole run, with the browsers routed to it (the engine
    // reads its flags when the first browser is made, so call this before that); nullptr when it
    // did not start.
    static std::unique_ptr<DemoDashboard> startForBrowsers(const QStringList &arguments = {})
    {
        auto dashboard = std::make_unique<DemoDashboard>(arguments);
        if (!dashboard->isRunning())
            return nullptr;
        dashboard->routeBrowsersHere();
        return dashboard;
    }

    // Changes the dashboard's behaviour (see the script's description) and waits until it holds.
    bool control(const QJsonObject &command)
    {
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        return !nextEvent(QStringLiteral("control")).isEmpty();
    }

    // Each {"method", "path", "user_agent"} the dashboard has reported so far.
    QList<QJsonObject> requests() { return eventsOfType(QStringLiteral("request")); }
    // Each {"name", "type", "size", "sha256", "stored"} the dashboard has received so far.
    QList<QJsonObject> uploads() { return eventsOfType(QStringLiteral("upload")); }

    QList<QJsonObject> requestsFor(const QString &path)
    {
        QList<QJsonObject> matching;
        for (const QJsonObject &request : requests()) {
            if (request.value(QStringLiteral("path")).toString() == path)
                matching.append(request);
        }
        return matching;
    }

private:
    void readAvailable()
    {
        while (m_process.canReadLine()) {
            const QJsonObject event = QJsonDocument::fromJson(m_process.readLine()).object();
            if (!event.isEmpty())
                m_events.append(event);
        }
    }

    QList<QJsonObject> eventsOfType(const QString &type)
    {
        readAvailable();
        QList<QJsonObject> matching;
        for (const QJsonObject &event : std::as_const(m_events)) {
            if (event.value(QStringLiteral("event")).toString() == type)
                matching.append(event);
        }
        return matching;
    }

    // Waits (at most 10 s) for the next event of this type that was not yet returned by it.
    QJsonObject nextEvent(const QString &type)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QList<QJsonObject> events = eventsOfType(type);
            if (events.size() > m_seen.value(type)) {
                m_seen[type] = m_seen.value(type) + 1;
                return events.at(m_seen.value(type) - 1);
            }
            if (m_process.state() == QProcess::NotRunning)
                break;
            m_process.waitForReadyRead(100);
        }
        return {};
    }

    QProcess m_process;
    QList<QJsonObject> m_events;
    QHash<QString, qsizetype> m_seen;
    int m_port = 0;
    QString m_host;
};

} // namespace zentrova::testing
