/*
 * Checks when the program makes Qt run through XWayland instead of Wayland, and the log line that
 * explains the platform in use. The choice depends on an environment and an argument list that are
 * passed in, so the tests never change the real environment. It yields the platforms to force and
 * a reason; the log line is built from that reason and the platform that is in fact running, since
 * the two can disagree.
 */
#include "core/displayplatform.h"

#include "support/environmentof.h"

#include <QTest>

using namespace zentrova;
using zentrova::test::environmentOf;
using Reason = DisplayPlatformReason;

// Lets the enum travel through the test table, which stores its cells as QVariant. The macro has
// to stand outside any namespace and before the first use of the type.
Q_DECLARE_METATYPE(zentrova::DisplayPlatformReason)

namespace {

// The common case in which XWayland is forced; rows add a variable to it to show what changes the
// choice.
const QStringList WaylandSession{QStringLiteral("XDG_SESSION_TYPE=wayland"),
                                 QStringLiteral("WAYLAND_DISPLAY=wayland-0"), QStringLiteral("DISPLAY=:0")};

} // namespace

class TestDisplayPlatform : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void forcesXWaylandOnlyOnAWaylandSessionTheUserLeftAlone_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("forced");
        QTest::addColumn<Reason>("reason");

        // Nothing forced. QString treats null and empty as equal in a comparison, so either
        // passes.
        const QString none;
        // Qt tries the names in this order, so Wayland is still there when no X server can be
        // reached.
        const QString xwayland = QStringLiteral("xcb;wayland");
        const auto s = [](const char *text) { return QString::fromLatin1(text); };

        QTest::addRow("nothing set") << QStringList{} << QStringList{} << none << Reason::QtDefault;
        QTest::addRow("X11 session") << QStringList{s("XDG_SESSION_TYPE=x11"), s("DISPLAY=:0")}
                                     << QStringList{} << none << Reason::QtDefault;
        QTest::addRow("Wayland session with an X display")
            << WaylandSession << QStringList{} << xwayland << Reason::XWayland;
        // Without DISPLAY there is no X server to go to, so the choice is left to Qt.
        QTest::addRow("Wayland session without an X display")
            << QStringList{s("XDG_SESSION_TYPE=wayland"), s("WAYLAND_DISPLAY=wayland-0")} << QStringList{}
            << none << Reason::QtDefault;
        // An empty DISPLAY counts as none, unlike an empty WAYLAND_DISPLAY further down, which
        // counts as set.
        QTest::addRow("Wayland session with an empty X display")
            << QStringList{s("XDG_SESSION_TYPE=wayland"), s("DISPLAY=")} << QStringList{} << none
            << Reason::QtDefault;
        // Either variable is enough to mark a Wayland session; the session type need not be there.
        QTest::addRow("WAYLAND_DISPLAY without a session type")
            << QStringList{s("WAYLAND_DISPLAY=wayland-0"), s("DISPLAY=:0")} << QStringList{} << xwayland
            << Reason::XWayland;
        QTest::addRow("WAYLAND_DISPLAY set empty, as Qt still goes to Wayland")
            << QStringList{s("WAYLAND_DISPLAY="), s("DISPLAY=:0")} << QStringList{} << xwayland
            << Reason::XWayland;
        QTest::addRow("session type in another case, which Qt does not take for Wayland")
            << QStringList{s("XDG_SESSION_TYPE=Wayland"), s("DISPLAY=:0")} << QStringList{} << none
            << Reason::QtDefault;
        QTest::addRow("QT_QPA_PLATFORM on a Wayland session")
            << (WaylandSession + QStringList{s("QT_QPA_PLATFORM=wayland")}) << QStringList{} << none
            << Reason::UserEnvironment;
        // An empty value is no choice by the user, so the result is the same as without the
        // variable.
        QTest::addRow("empty QT_QPA_PLATFORM") << (WaylandSession + QStringList{s("QT_QPA_PLATFORM=")})
                                               << QStringList{} << xwayland << Reason::XWayland;
        // The option is found behind other arguments too, and it leaves the platform to the user.
        QTest::addRow("-platform") << WaylandSession
                                   << QStringList{s("--hidden"), s("-platform"), s("wayland")} << none
                                   << Reason::UserArgument;
        QTest::addRow("--platform") << WaylandSession << QStringList{s("--platform"), s("wayland")} << none
                                    << Reason::UserArgument;
        // Nothing is forced in either case, so only the reason shows which of the two was taken as
        // the user's choice.
        QTest::addRow("-platform and QT_QPA_PLATFORM, the argument winning")
            << (WaylandSession + QStringList{s("QT_QPA_PLATFORM=xcb")})
            << QStringList{s("-platform"), s("wayland")} << none << Reason::UserArgument;
        // As the last argument it names no platform and does not count as a choice.
        QTest::addRow("-platform without a name")
            << WaylandSession << QStringList{s("-platform")} << xwayland << Reason::XWayland;
        QTest::addRow("-platform=name, which Qt does not take")
            << WaylandSession << QStringList{s("-platform=wayland")} << xwayland << Reason::XWayland;
    }

    void forcesXWaylandOnlyOnAWaylandSessionTheUserLeftAlone()
    {
        QFETCH(QStringList, environment);
        QFETCH(QStringList, arguments);
        QFETCH(QString, forced);
        QFETCH(Reason, reason);

        const DisplayPlatformChoice choice = chooseDisplayPlatform(environmentOf(environment), arguments);
        // An empty result has three possible reasons, so the reason is compared as well.
        QCOMPARE(choice.forced, forced);
        QCOMPARE(choice.reason, reason);
    }

    void logLineNamesTheRunningPlatformAndWhy_data()
    {
        QTest::addColumn<Reason>("reason");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("line");

        QTest::addRow("XWayland") << Reason::XWayland << QStringLiteral("xcb")
                                  << QStringLiteral(
                                         "Display platform: xcb (XWayland, chosen on a Wayland session so "
                                         "the window can come to the front)");
        // The reason is still XWayland, but Qt fell back to the second name. The line has to
        // follow the running platform here and not repeat what was asked for.
        QTest::addRow("XWayland unreachable")
            << Reason::XWayland << QStringLiteral("wayland")
            << QStringLiteral("Display platform: wayland (XWayland could not be "
                              "reached, so the window may not come to the front)");
        QTest::addRow("QT_QPA_PLATFORM")
            << Reason::UserEnvironment << QStringLiteral("wayland")
            << QStringLiteral("Display platform: wayland (chosen by QT_QPA_PLATFORM)");
        QTest::addRow("-platform") << Reason::UserArgument << QStringLiteral("offscreen")
                                   << QStringLiteral("Display platform: offscreen (chosen by -platform)");
        // Qt's own choice needs no explanation, so the line ends after the name.
        QTest::addRow("Qt's default")
            << Reason::QtDefault << QStringLiteral("windows") << QStringLiteral("Display platform: windows");
    }

    void logLineNamesTheRunningPlatformAndWhy()
    {
        QFETCH(Reason, reason);
        QFETCH(QString, running);
        QFETCH(QString, line);
        QCOMPARE(displayPlatformLogLine(reason, running), line);
    }
};

QTEST_GUILESS_MAIN(TestDisplayPlatform)
#include "test_displayplatform.moc"
