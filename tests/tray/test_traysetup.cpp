/*
 * Checks tray setup against doubles for the icon and the window, with real files for the log, the
 * asset and its copy. Each test builds a fixture, breaks or adjusts one part of it, then runs
 * setup and compares the recorded calls and log messages. The failure cases split in two: a tray
 * that fails leads to the window being shown, while a window that fails is ignored after a
 * successful setup but reaches the caller after a failed one. The last test leaves the doubles
 * aside and inspects the built-in icon.
 */
#include "core/diagnosticlog.h"
#include "support/faketrayicon.h"
#include "support/fakewindow.h"
#include "support/loggedmessages.h"
#include "tray/traysetup.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

using namespace zentrova;
using namespace zentrova::testing;

namespace {

// Gives empty bytes for a file that cannot be opened, so a missing file and an empty one look the
// same to the caller.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A short write counts as failure too, because the written length must equal the size asked for.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A temporary folder holding the log, an icon asset and the place for its copy.
struct Fixture {
    // Has to stay the first member: the log and source paths below are built from it, and members
    // are initialised in the order they are declared. Its destructor also deletes the files.
    QTemporaryDir dir;
    QString log = dir.filePath(QStringLiteral("app.log"));
    TrayIconSource source{dir.filePath(QStringLiteral("asset.ico")),
                          dir.filePath(QStringLiteral("tmp/zentrova_tray.ico")),
                          dir.filePath(QStringLiteral("zentrova"))};
    // The length is given because the data starts with a null byte, where a plain C string would
    // end. 24 covers the 4 leading bytes, 19 characters of text and the closing null.
    QByteArray assetBytes = QByteArray("\0\0\1\0 not really an icon", 24);
    FakeTrayIcon tray;
    FakeWindow window;
    int quits = 0;

    // Each fixture points the log at its own new folder, so a test can compare the whole list of
    // messages. No file is made at the executable path; it serves purely as a path to compare.
    Fixture()
    {
        setLogPath(log);
        QDir().mkpath(dir.filePath(QStringLiteral("tmp")));
        writeAll(source.asset, assetBytes);
    }

    // Kept apart from the constructor so that a test can set failures or move files first. The
    // callback holds this fixture's address, so the fixture must outlive the handlers kept by the
    // tray.
    void setUp()
    {
        _setupTray(tray, window, source, [this] { ++quits; });
    }
};

} // namespace

class TestTraySetup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void setsUpIconMenuAndTooltipFromAFreshCopy()
    {
        Fixture fixture;
        // The old copy has 45 bytes and the asset 24. Overwriting without truncating would leave
        // 21 stale bytes at the end, which the comparison of contents below would catch.
        QVERIFY(writeAll(fixture.source.copy, QByteArray("a longer copy left behind by an earlier start")));

        fixture.setUp();

        QCOMPARE(fixture.tray.creations, 1);
        QCOMPARE(fixture.tray.iconPath, fixture.source.copy);
        QCOMPARE(readAll(fixture.source.copy), fixture.assetBytes);
        QCOMPARE(fixture.tray.tooltip, QStringLiteral("Zentrova"));
        QCOMPARE(fixture.tray.menuLayout(),
                 QStringList({QStringLiteral("Open Zentrova"), QStringLiteral("-"), QStringLiteral("Exit")}));
        QCOMPARE(loggedMessages(), QStringList{QStringLiteral("Tray ready")});
        // A hidden start stays hidden: the tray alone does not bring the window up.
        QVERIFY(fixture.window.calls.isEmpty());
        QCOMPARE(fixture.quits, 0);
    }

    // The fallback goes from the copy to the asset to the executable: a copy that cannot be
    // written still leaves the asset usable, but an asset that cannot be read rules out both.
    void iconPathFallsBackWithoutAWord_data()
    {
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<QString>("expectedPath");

        QTest::addRow("copy folder missing")
            << QStringLiteral("no temporary folder") << QStringLiteral("asset");
        QTest::addRow("copy path taken by a folder")
            << QStringLiteral("folder in the way") << QStringLiteral("asset");
        QTest::addRow("asset missing") << QStringLiteral("no asset") << QStringLiteral("executable");
        QTest::addRow("asset is a folder")
            << QStringLiteral("asset is a folder") << QStringLiteral("executable");
    }

    void iconPathFallsBackWithoutAWord()
    {
        QFETCH(QString, breakage);
        QFETCH(QString, expectedPath);
        Fixture fixture;
        TrayIconSource &source = fixture.source;
        if (breakage == QLatin1String("no temporary folder")) {
            QVERIFY(QDir(fixture.dir.filePath(QStringLiteral("tmp"))).removeRecursively());
        } else if (breakage == QLatin1String("folder in the way")) {
            QVERIFY(QDir().mkpath(source.copy));
        } else if (breakage == QLatin1String("no asset")) {
            QVERIFY(QFile::remove(source.asset));
        } else if (breakage == QLatin1String("asset is a folder")) {
            QVERIFY(QFile::remove(source.asset));
            QVERIFY(QDir().mkpath(source.asset));
        }

        fixture.setUp();

        // The executable's path is expected even though no such file exists here, so the last
        // fallback is handed over unchecked.
        const QString expected = expectedPath == QLatin1String("asset") ? source.asset : source.executable;
        QCOMPARE(fixture.tray.iconPath, expected);
        QCOMPARE(fixture.tray.tooltip, QStringLiteral("Zentrova"));
        QCOMPARE(fixture.tray.menu.size(), 3);
        // The ready message stands alone: falling back neither fails the setup nor gets logged.
        QCOMPARE(loggedMessages(), QStringList{QStringLiteral("Tray ready")});
    }

    // The minimised flag decides whether a restore comes before show and focus. The unknown event
    // is tried on a minimised window, so a handler that treated it as a click would show up as
    // three calls.
    void eventsAreRouted_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<QStringList>("windowCalls");
        QTest::addColumn<int>("menuOpenings");

        const QStringList shown{QStringLiteral("show"), QStringLiteral("focus")};
        const QStringList restored{QStringLiteral("restore"), QStringLiteral("show"),
                                   QStringLiteral("focus")};
        QTest::addRow("click") << QStringLiteral("click") << false << shown << 0;
        QTest::addRow("double-click") << QStringLiteral("double-click") << false << shown << 0;
        QTest::addRow("click, minimised") << QStringLiteral("click") << true << restored << 0;
        QTest::addRow("double-click, minimised") << QStringLiteral("double-click") << true << restored << 0;
        QTest::addRow("right-click") << QStringLiteral("right-click") << false << QStringList() << 1;
        QTest::addRow("middle-click") << QStringLiteral("middle-click") << false << QStringList() << 0;
        QTest::addRow("unknown") << QStringLiteral("unknown") << true << QStringList() << 0;
        QTest::addRow("case matters") << QStringLiteral("Click") << false << QStringList() << 0;
    }

    void eventsAreRouted()
    {
        QFETCH(QString, event);
        QFETCH(bool, minimized);
        QFETCH(QStringList, windowCalls);
        QFETCH(int, menuOpenings);
        Fixture fixture;
        fixture.window.minimized = minimized;
        fixture.setUp();

        // Has to follow the setup, which is what connects the handlers to the tray.
        fixture.tray.fire(event);

        QCOMPARE(fixture.window.calls, windowCalls);
        QCOMPARE(fixture.tray.menuOpenings, menuOpenings);
        QCOMPARE(fixture.quits, 0);
    }

    void openZentrovaRestoresAndExitQuits()
    {
        Fixture fixture;
        fixture.window.minimized = true;
        fixture.setUp();

        QVERIFY(fixture.tray.choose(QStringLiteral("Open Zentrova")));
        QCOMPARE(fixture.window.calls,
                 QStringList({QStringLiteral("restore"), QStringLiteral("show"), QStringLiteral("focus")}));
        QVERIFY(!fixture.window.minimized && fixture.window.visible && fixture.window.active);
        QCOMPARE(fixture.quits, 0);

        QVERIFY(fixture.tray.choose(QStringLiteral("Exit")));
        QCOMPARE(fixture.quits, 1);
        // The count stays at the three calls made by opening, so Exit leaves the window alone.
        QCOMPARE(fixture.window.calls.size(), 3);
    }

    // Tries both ways of opening, the click and the menu entry. An exception escaping from either
    // would fail the test, and the unchanged log shows that the failure is not reported there
    // either.
    void windowFailureWhenOpeningIsSwallowed()
    {
        Fixture fixture;
        fixture.window.showFailure = QStringLiteral("window gone");
        fixture.setUp();

        fixture.tray.fire(QStringLiteral("click"));
        QVERIFY(fixture.tray.choose(QStringLiteral("Open Zentrova")));
        QCOMPARE(loggedMessages(), QStringList{QStringLiteral("Tray ready")});
    }

    // The two rows fail at different stages: with 0 creations no icon was made, with 1 the icon
    // already existed when attaching the menu failed. The second is where a leftover icon could
    // still receive events.
    void failedSetUpShowsTheWindowInstead_data()
    {
        QTest::addColumn<bool>("createFails");
        QTest::addColumn<int>("creations");

        QTest::addRow("icon cannot be created") << true << 0;
        QTest::addRow("menu cannot be attached") << false << 1;
    }

    void failedSetUpShowsTheWindowInstead()
    {
        QFETCH(bool, createFails);
        QFETCH(int, creations);
        Fixture fixture;
        (createFails ? fixture.tray.createFailure : fixture.tray.menuFailure) =
            QStringLiteral("No system tray available");

        fixture.setUp();

        QCOMPARE(loggedMessages(),
                 QStringList{QStringLiteral("Tray setup failed: No system tray available")});
        QCOMPARE(fixture.window.calls, QStringList({QStringLiteral("show"), QStringLiteral("focus")}));
        QCOMPARE(fixture.tray.creations, creations);

        // An icon left behind by the failure reacts to nothing.
        fixture.tray.fire(QStringLiteral("click"));
        fixture.tray.fire(QStringLiteral("right-click"));
        // The two calls are the show and focus from the failed setup; a click that was still
        // handled would have raised the count.
        QCOMPARE(fixture.window.calls.size(), 2);
        QCOMPARE(fixture.tray.menuOpenings, 0);
    }

    // With the tray gone the window is the last way in, so here its failure must not be swallowed.
    // The second row lets show succeed and fails at focus, so both steps are covered.
    void windowThatCannotBeShownAfterAFailedSetUpReachesTheCaller_data()
    {
        QTest::addColumn<bool>("showFails");
        QTest::addRow("show fails") << true;
        QTest::addRow("focus fails") << false;
    }

    void windowThatCannotBeShownAfterAFailedSetUpReachesTheCaller()
    {
        QFETCH(bool, showFails);
        Fixture fixture;
        fixture.tray.createFailure = QStringLiteral("No system tray available");
        (showFails ? fixture.window.showFailure : fixture.window.focusFailure) = QStringLiteral("no window");

        QVERIFY_THROWS_EXCEPTION(Failure, fixture.setUp());
        // The tray's own failure is logged before the window is tried, so the entry is there even
        // though setup ends in an exception.
        QCOMPARE(loggedMessages(),
                 QStringList{QStringLiteral("Tray setup failed: No system tray available")});
    }

    void builtInIconCopiesAsAMultiSizeIcon()
    {
        QTemporaryDir dir;
        TrayIconSource source = defaultTrayIconSource();
        QCOMPARE(source.asset, QStringLiteral(":/icons/app.ico"));
        source.copy = dir.filePath(QStringLiteral("zentrova_tray.ico"));

        QCOMPARE(prepareTrayIconPath(source), source.copy);
        QCOMPARE(readAll(source.copy), readAll(source.asset));

        // Naming the format makes the reader use the ICO handler, which can step through the
        // images in the file.
        QImageReader reader(source.copy, "ico");
        QList<int> sizes;
        // The first image is read before any jump, and the loop ends when there is no next one. An
        // image that cannot be decoded fails the test at once instead of being left out of the
        // list.
        do {
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
            QCOMPARE(image.width(), image.height());
            QVERIFY(image.hasAlphaChannel());
            sizes.append(image.width());
        } while (reader.jumpToNextImage());
        // Sorted so that the order of images inside the file does not matter; a missing, extra or
        // repeated size still fails.
        std::sort(sizes.begin(), sizes.end());
        QCOMPARE(sizes, QList<int>({16, 24, 32, 48, 256}));
    }
};

// No GUI application is needed, as the tray and window are doubles and QImageReader works without
// one.
QTEST_GUILESS_MAIN(TestTraySetup)
#include "test_traysetup.moc"
