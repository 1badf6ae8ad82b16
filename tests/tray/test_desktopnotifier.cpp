#include "core/diagnosticlog.h"
#include "support/loggedmessages.h"
#include "tray/desktopnotifier.h"
#include "tray/systemtrayicon.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zentrova;
using namespace zentrova::testing;

namespace {

// The notification service of this test's private bus (tests/support/notificationrecorder.py).
class Recorder {
public:
    Recorder()
        : m_control(QStringLiteral("com.zentrova.Recorder"), QStringLiteral("/recorder"),
                    QStringLiteral("com.zentrova.Recorder"))
    {}

    bool reachable() const { return m_control.isValid(); }

    // Every notice asked for so far, oldest first.
    QJsonArray notices()
    {
        const QDBusReply<QString> reply = m_control.call(QStringLiteral("Notices"));
        return QJsonDocument::fromJson(reply.value().toUtf8()).array();
    }

    void click(uint id) { m_control.call(QStringLiteral("Click"), id); }
    void invoke(uint id, const QString &action) { m_control.call(QStringLiteral("Invoke"), id, action); }
    void dismiss(uint id) { m_control.call(QStringLiteral("Dismiss"), id); }
    void setPresent(bool present) { m_control.call(QStringLiteral("SetPresent"), present); }

private:
    QDBusInterface m_control;
};

struct Fixture {
    QTemporaryDir logFolder;
    SystemTrayIcon tray;
    std::unique_ptr<Notifier> notifier = createDesktopNotifier(tray);
    Recorder recorder;
    // Notices from before this fixture belong to other cases.
    const qsizetype before = recorder.notices().size();

    Fixture() { setLogPath(logFolder.filePath(QStringLiteral("app.log"))); }

    QJsonArray ownNotices()
    {
        const QJsonArray all = recorder.notices();
        QJsonArray own;
        for (qsizetype index = before; index < all.size(); ++index)
            own.append(all[index]);
        return own;
    }

    QStringList summaries()
    {
        QStringList texts;
        for (const QJsonValue &notice : ownNotices())
            texts.append(notice[QStringLiteral("summary")].toString());
        return texts;
    }
};

// The notices the service reports closed, with why, as every client on the bus hears it.
class ClosedNotices : public QObject {
    Q_OBJECT

public:
    ClosedNotices()
    {
        QDBusConnection::sessionBus().connect(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("NotificationClosed"), this,
            SLOT(onClosed(uint, uint)));
    }

    // "id:reason", in order; reason 3 is a close the program asked for.
    QStringList closed;

private Q_SLOTS:
    void onClosed(uint id, uint reason) { closed.append(QStringLiteral("%1:%2").arg(id).arg(reason)); }
};

uint idOf(const QJsonValue &notice)
{
    return uint(notice[QStringLiteral("id")].toInteger());
}

uint replacedBy(const QJsonValue &notice)
{
    return uint(notice[QStringLiteral("replaces_id")].toInteger());
}

} // namespace

class TestDesktopNotifier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(Recorder().reachable(), "run under tests/support/notificationrecorder.py");
    }

    void noticeNamesTheProgramAndOffersToOpenIt()
    {
        Fixture fixture;
        fixture.notifier->show(QStringLiteral("Print job ready to send"));
        QTRY_COMPARE(fixture.ownNotices().size(), 1);
        const QJsonObject notice = fixture.ownNotices()[0].toObject();
        QCOMPARE(notice[QStringLiteral("app_name")].toString(), QStringLiteral("Zentrova"));
        QCOMPARE(notice[QStringLiteral("app_icon")].toString(), QStringLiteral("com.zentrova.Zentrova"));
        QCOMPARE(notice[QStringLiteral("summary")].toString(), QStringLiteral("Print job ready to send"));
        QCOMPARE(replacedBy(notice), 0u);
        QCOMPARE(notice[QStringLiteral("actions")].toArray(),
                 (QJsonArray{QStringLiteral("default"), QStringLiteral("Open Zentrova")}));
        QCOMPARE(notice[QStringLiteral("hints")][QStringLiteral("desktop-entry")].toString(),
                 QStringLiteral("com.zentrova.Zentrova"));
        // It stays until the program takes it back: the service's default expiry would drop it.
        QCOMPARE(notice[QStringLiteral("expire_timeout")].toInt(), 0);
        QCOMPARE(notice[QStringLiteral("hints")][QStringLiteral("resident")].toBool(), true);
        QCOMPARE(notice[QStringLiteral("hints")][QStringLiteral("urgency")].toInt(), 1);
    }

    // A notice of jobs that wait names them in its body and offers its own actions; a failure is
    // critical. The user's choice of an action comes back by its key, and stays resident.
    void noticeCarriesItsBodyAndActions()
    {
        Fixture fixture;
        QSignalSpy chosen(fixture.notifier.get(), &Notifier::actionInvoked);
        QSignalSpy clicked(fixture.notifier.get(), &Notifier::activated);
        fixture.notifier->show(
            Notice{QStringLiteral("Print job could not be converted"),
                   QStringLiteral("Invoice 117"),
                   {{QStringLiteral("drop:/spool/117.ps"), QStringLiteral("Drop \u201cInvoice 117\u201d")}},
                   true},
            Notifier::Kind::Waiting);
        QTRY_COMPARE(fixture.ownNotices().size(), 1);
        const QJsonObject notice = fixture.ownNotices()[0].toObject();
        QCOMPARE(notice[QStringLiteral("summary")].toString(),
                 QStringLiteral("Print job could not be converted"));
        QCOMPARE(notice[QStringLiteral("body")].toString(), QStringLiteral("Invoice 117"));
        QCOMPARE(notice[QStringLiteral("actions")].toArray(),
                 (QJsonArray{QStringLiteral("default"), QStringLiteral("Open Zentrova"),
                             QStringLiteral("drop:/spool/117.ps"),
                             QStringLiteral("Drop \u201cInvoice 117\u201d")}));
        QCOMPARE(notice[QStringLiteral("expire_timeout")].toInt(), 0);
        QCOMPARE(notice[QStringLiteral("hints")][QStringLiteral("resident")].toBool(), true);
        QCOMPARE(notice[QStringLiteral("hints")][QStringLiteral("urgency")].toInt(), 2);

        fixture.recorder.invoke(idOf(notice), QStringLiteral("drop:/spool/117.ps"));
        QTRY_COMPARE(chosen.size(), 1);
        QCOMPARE(chosen.constFirst().constFirst().toString(), QStringLiteral("drop:/spool/117.ps"));
        QCOMPARE(clicked.size(), 0);
    }

    // Texts asked for while a call is out are not stacked: the latest replaces the notice. (The
    // first call may already be answered when the next text comes, so the one between may be
    // shown too.)
    void laterNoticesReplaceTheFirst()
    {
        Fixture fixture;
        fixture.notifier->show(QStringLiteral("Print job ready to send"));
        fixture.notifier->show(QStringLiteral("1 print job waiting"));
        fixture.notifier->show(QStringLiteral("2 print jobs waiting"));
        QTRY_COMPARE(fixture.summaries().value(fixture.summaries().size() - 1),
                     QStringLiteral("2 print jobs waiting"));
        const qsizetype shown = fixture.summaries().size();
        QVERIFY2(shown == 2 || shown == 3, qPrintable(fixture.summaries().join(QLatin1Char('|'))));
        QCOMPARE(fixture.summaries().first(), QStringLiteral("Print job ready to send"));
        fixture.notifier->show(QStringLiteral("1 print job waiting"));
        QTRY_COMPARE(fixture.ownNotices().size(), shown + 1);

        const QJsonArray notices = fixture.ownNotices();
        const uint first = idOf(notices[0]);
        QVERIFY(first != 0);
        for (qsizetype index = 1; index < notices.size(); ++index) {
            QCOMPARE(replacedBy(notices[index]), first);
            QCOMPARE(idOf(notices[index]), first);
        }
    }

    void onlyAClickOnItsOwnNoticeBringsTheProgramUp()
    {
        Fixture fixture;
        Fixture other;
        QSignalSpy activated(fixture.notifier.get(), &Notifier::activated);
        QSignalSpy tokens(fixture.notifier.get(), &Notifier::activationToken);
        fixture.notifier->show(QStringLiteral("Print job ready to send"));
        other.notifier->show(QStringLiteral("another program's notice"));
        QTRY_COMPARE(fixture.ownNotices().size(), 2);
        const uint own = idOf(fixture.ownNotices()[0]);
        const uint others = idOf(fixture.ownNotices()[1]);
        ClosedNotices closes;

        fixture.recorder.click(own);
        fixture.recorder.click(others);
        // The bus brings the service's signals in the order it sent them: once this close has
        // come, so has the click on the other program's notice.
        fixture.recorder.dismiss(others);
        QTRY_COMPARE(closes.closed, QStringList{QStringLiteral("%1:2").arg(others)});
        QCOMPARE(activated.size(), 1);
        // The click's token, for the window to come to the front with (Wayland), and only the
        // one of the program's own notice.
        QCOMPARE(tokens.size(), 1);
        QCOMPARE(tokens.constFirst().constFirst().toString(), QStringLiteral("recorder-token"));
    }

    void noticeTheUserClosedIsFollowedByANewOne()
    {
        Fixture fixture;
        ClosedNotices closes;
        fixture.notifier->show(QStringLiteral("Print job ready to send"));
        QTRY_COMPARE(fixture.ownNotices().size(), 1);
        const uint closed = idOf(fixture.ownNotices()[0]);
        fixture.recorder.dismiss(closed);
        // The program hears of the close with the same delivery.
        QTRY_COMPARE(closes.closed, QStringList{QStringLiteral("%1:2").arg(closed)});
        fixture.notifier->show(QStringLiteral("1 print job waiting"));
        QTRY_COMPARE(fixture.ownNotices().size(), 2);
        QCOMPARE(replacedBy(fixture.ownNotices()[1]), 0u);
    }

    void withoutAServiceNothingIsShownAndTheFailureLoggedOnce()
    {
        Fixture fixture;
        fixture.recorder.setPresent(false);
        fixture.notifier->show(QStringLiteral("Print job ready to send"));
        fixture.notifier->show(QStringLiteral("1 print job waiting"));
        QTRY_COMPARE(loggedMessages().size(), 1);
        fixture.notifier->show(QStringLiteral("2 print jobs waiting"));

        // A service that comes (back) is used from the next notice on. The program sends a notice
        // only once the one before is answered, so by the time this one is shown the third has
        // failed too, unlogged.
        fixture.recorder.setPresent(true);
        fixture.notifier->show(QStringLiteral("Print job ready to send"));
        QTRY_COMPARE(fixture.summaries(), QStringList{QStringLiteral("Print job ready to send")});
        QVERIFY2(loggedMessages().first().startsWith(QLatin1String("Desktop notification failed: ")),
                 qPrintable(loggedMessages().first()));
        QCOMPARE(loggedMessages().size(), 1);
    }

    // A notice whose job has gone is taken back from the desktop, not left to name it.
    void withdrawnNoticeIsClosedOnTheBus()
    {
        Fixture fixture;
        ClosedNotices closes;
        fixture.notifier->show(QStringLiteral("Print job ready to send"));
        fixture.notifier->withdraw();
        QTRY_COMPARE(fixture.ownNotices().size(), 1);
        const uint id = idOf(fixture.ownNotices()[0]);
        QTRY_COMPARE(closes.closed, QStringList{QStringLiteral("%1:3").arg(id)});

        // The next notice is a new one, not a replacement of the one closed.
        fixture.notifier->show(QStringLiteral("Print job ready to send \u2013 1 more waiting"));
        QTRY_COMPARE(fixture.ownNotices().size(), 2);
        QCOMPARE(replacedBy(fixture.ownNotices()[1]), 0u);
    }

    // Jobs ready and jobs that failed are told in notices of their own: taking one away leaves the
    // other.
    void failureNoticeStandsBesideTheJobsNotice()
    {
        Fixture fixture;
        ClosedNotices closes;
        fixture.notifier->show(QStringLiteral("Print job ready to send"));
        fixture.notifier->show(QStringLiteral("Print job could not be converted: Invoice 117"),
                               Notifier::Kind::Waiting);
        QTRY_COMPARE(fixture.ownNotices().size(), 2);
        const uint jobs = idOf(fixture.ownNotices()[0]);
        const uint failures = idOf(fixture.ownNotices()[1]);
        QVERIFY(jobs != failures);
        QCOMPARE(replacedBy(fixture.ownNotices()[1]), 0u);

        fixture.notifier->withdraw(Notifier::Kind::Jobs);
        QTRY_COMPARE(closes.closed, QStringList{QStringLiteral("%1:3").arg(jobs)});
        fixture.notifier->show(QStringLiteral("2 print jobs could not be converted: Invoice 117, Report"),
                               Notifier::Kind::Waiting);
        QTRY_COMPARE(fixture.ownNotices().size(), 3);
        QCOMPARE(replacedBy(fixture.ownNotices()[2]), failures);
        fixture.notifier->withdraw(Notifier::Kind::Waiting);
        QTRY_COMPARE(closes.closed,
                     (QStringList{QStringLiteral("%1:3").arg(jobs), QStringLiteral("%1:3").arg(failures)}));
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "test_desktopnotifier.moc"
