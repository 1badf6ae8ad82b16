// Runs on a private display with a real notification area (trayhost.py, Debian's trayer) and
// clicks the icon the way a user does, with xdotool.
#include "core/diagnosticlog.h"
#include "core/failure.h"
#include "support/fakewindow.h"
#include "tray/systemtrayicon.h"
#include "tray/traysetup.h"

#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

using namespace zentrova;
using namespace zentrova::testing;

namespace {

// Blocks until the tool has finished, so the input is sent before the next check starts. QCOMPARE
// returns from this helper alone: a failure is recorded, but the calling test carries on with its
// next line.
void xdotool(const QStringList &arguments)
{
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
}

void moveMouseTo(QPoint point)
{
    xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
}

// The pointer has to move first because xdotool clicks wherever it currently is. With repeat 2 the
// clicks come 80 ms apart, close enough to count as a double click.
void clickAt(QPoint point, int button, int repeat = 1)
{
    moveMouseTo(point);
    xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat),
             QStringLiteral("--delay"), QStringLiteral("80"), QString::number(button)});
}

// The icon once the tray host has taken it in; an empty rectangle until then. The host sits at
// the top right, so an icon still at the screen's origin is not in it yet.
QRect placeInTray(const SystemTrayIcon &tray)
{
    // An icon reported at (0, 0) has x equal to 0 and becomes an empty rectangle, whose isValid()
    // is false, so callers can poll on that until the host has placed it.
    const QRect place = tray.systemIcon() ? tray.systemIcon()->geometry() : QRect();
    return place.x() > 0 ? place : QRect();
}

// Flattens the menu into strings that compare in one go: a separator becomes "-", and a disabled
// entry is put in brackets, so an "Exit" that cannot be chosen reads "(Exit)" and fails the
// comparison.
QStringList menuLayout(const QMenu &menu)
{
    QStringList layout;
    for (const QAction *action : menu.actions()) {
        if (action->isSeparator())
            layout.append(QStringLiteral("-"));
        else
            layout.append(action->isEnabled() ? action->text()
                                              : QLatin1Char('(') + action->text() + QLatin1Char(')'));
    }
    return layout;
}

QAction *actionLabelled(const QMenu &menu, const QString &label)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == label)
            return action;
    }
    return nullptr;
}

} // namespace

// Works with the real icon, menu and tooltip. Placement and input pass through the display server
// and the tray host, so their effects arrive late and the checks on them poll.
class TestSystemTrayIcon : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Keeps the built-in asset and executable path but sends the copy into the test's own folder,
    // away from the default place.
    TrayIconSource iconSource() const
    {
        TrayIconSource source = defaultTrayIconSource();
        source.copy = m_dir.filePath(QStringLiteral("zentrova_tray.ico"));
        return source;
    }

private Q_SLOTS:
    void initTestCase()
    {
        setLogPath(m_dir.filePath(QStringLiteral("app.log")));
        // A failure here makes Qt Test skip the test functions of this class, rather than letting
        // each one wait for an icon that cannot appear.
        QVERIFY2(QSystemTrayIcon::isSystemTrayAvailable(), "run this test through trayhost.py");
    }

    void iconSitsInTheTrayWithItsTooltip()
    {
        SystemTrayIcon tray;
        tray.create(prepareTrayIconPath(iconSource()), QStringLiteral("Zentrova"));

        QVERIFY(tray.systemIcon()->isVisible());
        QVERIFY(!tray.systemIcon()->icon().isNull());
        QTRY_VERIFY(placeInTray(tray).isValid());
        // trayer runs along the top of the screen, 32 pixels high.
        QVERIFY(placeInTray(tray).bottom() < 32);

        moveMouseTo(placeInTray(tray).center());
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 10000);
        QCOMPARE(QToolTip::text(), QStringLiteral("Zentrova"));
        // Moves well away from the strip at the top, so the old tooltip closes and the next
        // visibility check cannot pass on it.
        moveMouseTo({600, 600});
        QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 10000);

        // The text changes while the icon is up, as it does when jobs wait.
        const QString waiting = QStringLiteral("Zentrova \u2013 2 print jobs waiting");
        tray.setTooltip(waiting);
        // A tooltip comes with the pointer's rest after a move over the icon.
        moveMouseTo(placeInTray(tray).center());
        moveMouseTo(placeInTray(tray).center() + QPoint(1, 1));
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 10000);
        QCOMPARE(QToolTip::text(), waiting);
        moveMouseTo({600, 600});

        tray.remove();
        QVERIFY(!tray.systemIcon()->isVisible());
    }

    // One path exists but holds no image, the other does not exist at all; both must still end in
    // a usable icon.
    void iconFileQtCannotReadStillGivesAnIcon_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addRow("the executable") << QCoreApplication::applicationFilePath();
        QTest::addRow("missing file") << m_dir.filePath(QStringLiteral("missing.ico"));
    }

    void iconFileQtCannotReadStillGivesAnIcon()
    {
        QFETCH(QString, path);
        SystemTrayIcon tray;
        tray.create(path, QStringLiteral("Zentrova"));
        QVERIFY(!tray.systemIcon()->icon().isNull());
        QTRY_VERIFY(placeInTray(tray).isValid());
    }

    void realClicksReachTheWindowAndTheMenu()
    {
        SystemTrayIcon tray;
        FakeWindow window;
        window.minimized = true;
        int quits = 0;
        QSignalSpy events(&tray, &TrayIcon::event);
        _setupTray(tray, window, iconSource(), [&quits] { ++quits; });
        QTRY_VERIFY(placeInTray(tray).isValid());
        // Taken once and reused for the later clicks, so the icon has to keep its place for the
        // rest of the test.
        const QPoint icon = placeInTray(tray).center();

        clickAt(icon, 1);
        QTRY_COMPARE(window.calls, QStringList({QStringLiteral("restore"), QStringLiteral("show"),
                                                QStringLiteral("focus")}));
        QCOMPARE(events.takeFirst().at(0).toString(), QStringLiteral("click"));

        window.calls.clear();
        events.clear();
        QTest::qWait(600); // far enough apart not to make a double click with the click above
        clickAt(icon, 1, 2);
        // Searches the whole list because a plain click may be reported ahead of the double click.
        // For the same reason only the last window call is checked below, not their number.
        QTRY_VERIFY(events.contains(QVariantList{QStringLiteral("double-click")}));
        QVERIFY(!window.calls.isEmpty());
        QCOMPARE(window.calls.last(), QStringLiteral("focus"));
        QVERIFY(!tray.menu()->isVisible());

        // Emptied so that the first event taken below belongs to the right click, and so that any
        // window call it causes would show.
        window.calls.clear();
        events.clear();
        QTest::qWait(600);
        clickAt(icon, 3);
        QTRY_VERIFY(tray.menu()->isVisible());
        QCOMPARE(events.takeFirst().at(0).toString(), QStringLiteral("right-click"));
        QVERIFY(window.calls.isEmpty());
        QCOMPARE(menuLayout(*tray.menu()),
                 QStringList({QStringLiteral("Open Zentrova"), QStringLiteral("-"), QStringLiteral("Exit")}));

        QMenu &menu = *tray.menu();
        window.minimized = true;
        // actionGeometry() answers in the menu's own coordinates while xdotool needs screen
        // coordinates, hence the mapping. The menu must already be open for this to hit the entry.
        clickAt(menu.mapToGlobal(
                    menu.actionGeometry(actionLabelled(menu, QStringLiteral("Open Zentrova"))).center()),
                1);
        QTRY_COMPARE(window.calls, QStringList({QStringLiteral("restore"), QStringLiteral("show"),
                                                QStringLiteral("focus")}));
        QTRY_VERIFY(!menu.isVisible());
        QCOMPARE(quits, 0);

        QTest::qWait(600);
        clickAt(icon, 3);
        QTRY_VERIFY(menu.isVisible());
        clickAt(menu.mapToGlobal(menu.actionGeometry(actionLabelled(menu, QStringLiteral("Exit"))).center()),
                1);
        QTRY_COMPARE(quits, 1);
        // Still the three calls from opening the window: Exit adds none of its own.
        QCOMPARE(window.calls.size(), 3);
    }
};

QTEST_MAIN(TestSystemTrayIcon)
#include "test_systemtrayicon.moc"
