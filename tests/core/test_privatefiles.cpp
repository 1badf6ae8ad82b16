/*
 * Checks which modes the data folder and its files end up with when the log, the instance lock and
 * the wake file make them, and when tightenPrivateFolder repairs a folder left open. Modes are set
 * and read through the POSIX calls, and compared as octal text. Each test runs under a umask of
 * 022, so a private mode has to come from the code under test and not from the environment.
 */
#include "core/diagnosticlog.h"
#include "core/instanceguard.h"
#include "core/locations.h"
#include "core/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace zentrova;

namespace {

int modeOf(const QString &path)
{
    // lstat reports a link itself and not its target. A path that cannot be read gives -1, which
    // no real mode equals.
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    // The mask drops the file type and keeps the set-id and sticky bits: 0100644 becomes 0644,
    // while a 02750 folder keeps its leading 2.
    return int(status.st_mode & 07777);
}

bool makeWithMode(const QString &path, int mode, bool folder)
{
    if (folder ? !QDir().mkpath(path) : !QFile(path).open(QIODevice::WriteOnly))
        return false;
    // The umask filters the mode of what is created but not a chmod, so the exact mode is set
    // afterwards.
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// Everything the program writes into its data folder tells what the user printed, or sits beside
// what does; modes in octal for readable failures.
QString octal(int mode)
{
    return QString::number(mode, 8);
}

} // namespace

class TestPrivateFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // 022 takes away only write access for group and others: a file asked for with 0666 comes out
    // as 0644. The umask belongs to the whole process, so cleanup puts the old one back.
    void init() { m_savedUmask = ::umask(022); }
    void cleanup() { ::umask(m_savedUmask); }

    // A start that finds no data folder under the usual umask: the log makes the folder, the
    // lock is taken, a second start leaves the wake file, the log moves aside when full.
    void startUnderAWideUmaskMakesEverythingPrivate()
    {
        QTemporaryDir appData;
        qputenv("APPDATA", appData.path().toLocal8Bit());
        // The loop below logs ten messages of 55 characters, 550 in all, far past the 200 given
        // here; that is what makes app.log.1 appear.
        setLogPath(_logPath(), 200);
        _log(QStringLiteral("App starting (user launch)"));
        QCOMPARE(takeInstanceLock(_lockPath(), _wakePath()), LockResult::Taken);
        // The same process's second open of the lock file is refused as another process's is.
        QCOMPARE(takeInstanceLock(_lockPath(), _wakePath()), LockResult::HeldElsewhere);
        for (int entry = 0; entry < 10; ++entry)
            _log(QStringLiteral("Found spool file: /var/spool/zentrova2/1000/%1-report.ps").arg(entry));

        const QString folder = DataFolder();
        QCOMPARE(octal(modeOf(folder)), octal(0700));
        for (const QString &name : {QStringLiteral("app.log"), QStringLiteral("app.log.1"),
                                    QStringLiteral(".instance.lock"), QStringLiteral(".wake")})
            QCOMPARE(name + QLatin1Char(' ') + octal(modeOf(joinPath(folder, name))),
                     name + QStringLiteral(" 600"));
        // An empty list shows that the modes were right from creation, with nothing left to
        // repair.
        QVERIFY(tightenPrivateFolder(folder).isEmpty());
        releaseInstanceLock(_lockPath());
        qunsetenv("APPDATA");
    }

    void folderLeftOpenIsTightenedOnce_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("logMode");
        QTest::addColumn<QStringList>("tightened");

        QTest::addRow("folder and log readable by all")
            << 0755 << 0644
            << QStringList{QStringLiteral("Zentrova2 (was 0755)"), QStringLiteral("app.log (was 0644)")};
        QTest::addRow("group may write")
            << 0770 << 0660
            << QStringList{QStringLiteral("Zentrova2 (was 0770)"), QStringLiteral("app.log (was 0660)")};
        QTest::addRow("only the log open")
            << 0700 << 0604 << QStringList{QStringLiteral("app.log (was 0604)")};
        // The set-group-id bit counts as well: 02750 must become plain 0700. The log is already
        // 0600, so it is not listed.
        QTest::addRow("set-group-id folder")
            << 02750 << 0600 << QStringList{QStringLiteral("Zentrova2 (was 2750)")};
        QTest::addRow("already private") << 0700 << 0600 << QStringList{};
    }

    void folderLeftOpenIsTightenedOnce()
    {
        QFETCH(int, folderMode);
        QFETCH(int, logMode);
        QFETCH(QStringList, tightened);

        QTemporaryDir base;
        const QString folder = base.filePath(QStringLiteral("Zentrova2"));
        const QString log = base.filePath(QStringLiteral("Zentrova2/app.log"));
        // A link in the folder is left as it is, and so is what it points to.
        const QString outside = base.filePath(QStringLiteral("outside.txt"));
        QVERIFY(makeWithMode(folder, 0700, true));
        QVERIFY(makeWithMode(log, logMode, false));
        QVERIFY(makeWithMode(outside, 0644, false));
        QVERIFY(QFile::link(outside, base.filePath(QStringLiteral("Zentrova2/link"))));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);

        // The rows hold bare names, completed here to full paths: "app.log (was 0644)" goes under
        // Zentrova2, "Zentrova2 (was 0755)" directly under the base. The folder is expected before
        // its content.
        QStringList expected;
        for (const QString &entry : tightened)
            expected.append(base.path() +
                            (entry.startsWith(QLatin1String("app.log")) ? QStringLiteral("/Zentrova2/")
                                                                        : QStringLiteral("/")) +
                            entry);
        QCOMPARE(tightenPrivateFolder(folder), expected);
        QCOMPARE(octal(modeOf(folder)), octal(0700));
        QCOMPARE(octal(modeOf(log)), octal(0600));
        QCOMPARE(octal(modeOf(outside)), octal(0644));
        QCOMPARE(tightenPrivateFolder(folder), QStringList());
    }

    void existingFolderIsKeptAndMissingOneMadePrivate()
    {
        QTemporaryDir base;
        const QString existing = base.filePath(QStringLiteral("shared"));
        QVERIFY(makeWithMode(existing, 0755, true));
        QVERIFY(makePrivateFolder(existing));
        QCOMPARE(octal(modeOf(existing)), octal(0755));

        const QString missing = base.filePath(QStringLiteral("a/b/Zentrova2"));
        QVERIFY(makePrivateFolder(missing));
        QCOMPARE(octal(modeOf(missing)), octal(0700));
        // Only the last folder of the path is private. The parents made on the way get the umask's
        // mode, 0777 without 022, which is 0755.
        QCOMPARE(octal(modeOf(base.filePath(QStringLiteral("a/b")))), octal(0755));
    }

private:
    mode_t m_savedUmask = 022;
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "test_privatefiles.moc"
