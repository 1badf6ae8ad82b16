#include "core/failure.h"
#include "pipeline/convertertemporaryfolders.h"
#include "pipeline/privatetemporary.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace zentrova;
using namespace std::chrono_literals;

namespace {

// Another user's ids: nobody's, which no test's own process runs as.
constexpr uid_t OtherUser = 65534;
constexpr gid_t OtherGroup = 65534;

// Mode 0700: a private folder must give nothing to the group or to others.
constexpr QFileDevice::Permissions OwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

bool isRoot()
{
    return ::geteuid() == 0;
}

// A failed check in here returns from this helper alone. The calling test is marked as failed but
// goes on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // The marker keeps a file that is gone or unreadable apart from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every path below the folder, relative to it, links not followed, sorted.
QStringList treeOf(const QString &folder)
{
    QStringList paths;
    // QDir::System is needed for broken links and named pipes to be listed at all.
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        paths.append(QDir(folder).relativeFilePath(entries.next()));
    // A folder is listed in no fixed order, and the callers compare with a fixed list.
    paths.sort();
    return paths;
}

// A process id that no process can have: above the system's largest.
qint64 endedProcessId()
{
    QFile limit(QStringLiteral("/proc/sys/kernel/pid_max"));
    // Gives 0 when the limit cannot be opened, and 1 when its text is no number. A caller can rule
    // out both by asking for more than 1.
    if (!limit.open(QIODevice::ReadOnly))
        return 0;
    return limit.readAll().trimmed().toLongLong() + 1;
}

} // namespace

class TestPrivateTemporary : public QObject {
    Q_OBJECT

private:
    // Made anew by init, so no test sees what another one left on disk.
    std::unique_ptr<QTemporaryDir> m_root;
    // The variables as they were before the test. A null value stands for one that was not set.
    QList<QPair<const char *, QByteArray>> m_saved;

    QString path(const QString &name) const { return m_root->filePath(name); }

    // The user's files elsewhere, which no removal may touch: a folder of files and sub-folders.
    QString makePrecious()
    {
        const QString precious = path(QStringLiteral("Documents"));
        QDir().mkpath(precious + QStringLiteral("/letters"));
        // verifyPreciousUntouched expects exactly these names and contents, so the two have to
        // change together.
        writeFile(precious + QStringLiteral("/thesis.txt"), "years of work");
        writeFile(precious + QStringLiteral("/letters/mother.txt"), "dear mother");
        return precious;
    }

    // Compares the whole tree as well as the contents, so that an added entry shows as much as a
    // missing one. As in writeFile, a failure does not stop the caller.
    void verifyPreciousUntouched()
    {
        const QString precious = path(QStringLiteral("Documents"));
        QCOMPARE(treeOf(precious),
                 (QStringList{QStringLiteral("letters"), QStringLiteral("letters/mother.txt"),
                              QStringLiteral("thesis.txt")}));
        QCOMPARE(contentOf(precious + QStringLiteral("/thesis.txt")), QByteArray("years of work"));
        QCOMPARE(contentOf(precious + QStringLiteral("/letters/mother.txt")), QByteArray("dear mother"));
    }

    // The private folder conversions use, below the test's own folder.
    QString makePrivateBase()
    {
        const QString base = path(QStringLiteral("runtime"));
        // mkdir also fails when the folder is already there, so a second call in the same test
        // gives an empty path.
        if (!QDir().mkdir(base, OwnerOnly))
            return {};
        // From here on privateTemporaryFolder chooses this folder, as it is the user's own and
        // closed to others.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base));
        return base;
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row.
    void init()
    {
        for (const char *name : {"XDG_RUNTIME_DIR", "APPDATA", "TMPDIR"})
            m_saved.append({name, qgetenv(name)});
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        // Traversable by the other user, as a home folder's parents are.
        QVERIFY(QFile::setPermissions(m_root->path(), OwnerOnly | QFileDevice::ExeOther));
        // The fallback in the data folder then lands below the test's folder and not among the
        // user's real data.
        qputenv("APPDATA", QFile::encodeName(path(QStringLiteral("appdata"))));
        qunsetenv("XDG_RUNTIME_DIR");
    }

    void cleanup()
    {
        for (const auto &[name, value] : std::as_const(m_saved)) {
            // qgetenv gives a null array for an unset variable and an empty one for a variable set
            // to nothing. Asking for isEmpty would turn the first into the second or the other way
            // round.
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
        // init appends to this list, so it has to be empty before the next test.
        m_saved.clear();
        m_root.reset();
    }

    // The runtime folder is taken only when it is the user's own and closed to everyone else;
    // otherwise a folder in the data folder, made for the user alone.
    void privateFolderIsTheUsersAlone_data()
    {
        QTest::addColumn<QString>("runtime"); // how XDG_RUNTIME_DIR is set up
        QTest::addColumn<bool>("taken");
        QTest::addRow("private runtime folder") << QStringLiteral("private") << true;
        QTest::addRow("unset") << QStringLiteral("unset") << false;
        QTest::addRow("relative path") << QStringLiteral("relative") << false;
        QTest::addRow("missing") << QStringLiteral("missing") << false;
        QTest::addRow("open to others to read") << QStringLiteral("0755") << false;
        QTest::addRow("open to its group to write") << QStringLiteral("0770") << false;
        QTest::addRow("a file") << QStringLiteral("file") << false;
        QTest::addRow("a link to a private folder") << QStringLiteral("link") << false;
        QTest::addRow("another user's") << QStringLiteral("other user") << false;
    }

    void privateFolderIsTheUsersAlone()
    {
        QFETCH(QString, runtime);
        QFETCH(bool, taken);
        const QString folder = path(QStringLiteral("runtime"));
        if (runtime == QLatin1String("private") || runtime == QLatin1String("other user")) {
            QVERIFY(QDir().mkdir(folder, OwnerOnly));
        } else if (runtime == QLatin1String("0755") || runtime == QLatin1String("0770")) {
            QVERIFY(QDir().mkdir(folder));
            // mkdir's mode depends on the umask, so the exact one is set here. The row's name is
            // read as octal: "0755" gives 493.
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), runtime.toUInt(nullptr, 8)), 0);
        } else if (runtime == QLatin1String("file")) {
            writeFile(folder, "not a folder");
        } else if (runtime == QLatin1String("link")) {
            // The target is private in itself, so the link is the one reason to turn the folder
            // down.
            QVERIFY(QDir().mkdir(path(QStringLiteral("elsewhere")), OwnerOnly));
            QVERIFY(QFile::link(path(QStringLiteral("elsewhere")), folder));
        }
        if (runtime == QLatin1String("other user")) {
            // Skips this data row alone; the others still run.
            if (!isRoot())
                QSKIP("Giving a folder to another user needs root");
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), OtherUser, OtherGroup), 0);
        }
        if (runtime == QLatin1String("relative"))
            qputenv("XDG_RUNTIME_DIR", "runtime");
        else if (runtime != QLatin1String("unset"))
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));

        const QString chosen = privateTemporaryFolder();

        const QString inDataFolder = path(QStringLiteral("appdata/Zentrova2/temporary"));
        QCOMPARE(chosen, taken ? folder : inDataFolder);
        struct stat status {};
        // lstat does not follow links, so a link in the folder's place would fail the S_ISDIR
        // check below.
        QCOMPARE(::lstat(QFile::encodeName(chosen).constData(), &status), 0);
        QVERIFY(S_ISDIR(status.st_mode));
        QCOMPARE(status.st_uid, ::geteuid());
        // The mask keeps the bits of the group and of others: 0755 leaves 055, while 0700 leaves
        // 0.
        QCOMPARE(status.st_mode & 077, 0u);
    }

    void dataFolderOpenToOthersIsRefused()
    {
        const QString inDataFolder = path(QStringLiteral("appdata/Zentrova2/temporary"));
        QVERIFY(QDir().mkpath(inDataFolder));
        // init has unset XDG_RUNTIME_DIR, so this folder is the one considered. There is no
        // further fallback, and the refusal comes as a Failure.
        QCOMPARE(::chmod(QFile::encodeName(inDataFolder).constData(), 0777), 0);
        try {
            privateTemporaryFolder();
            QFAIL("A folder others can write was taken");
        } catch (const Failure &failure) {
            QVERIFY2(failure.text().contains(QStringLiteral("open to other users (mode 0777)")),
                     qPrintable(failure.text()));
        }
    }

    // What a removal meets in a conversion's folder, and what it leaves: nothing outside the
    // folder, and nothing of another user's.
    void removalTakesOnlyTheUsersOwnAndFollowsNoLink_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<bool>("gone");
        // The entry's own top.txt is in none of these lists: the user's files go even where the
        // entry as a whole has to stay.
        QTest::addColumn<QStringList>("left"); // below the removed entry
        QTest::addRow("files and folders") << QStringLiteral("nothing") << true << QStringList{};
        QTest::addRow("link to a folder outside") << QStringLiteral("folder link") << true << QStringList{};
        QTest::addRow("link to a file outside") << QStringLiteral("file link") << true << QStringList{};
        QTest::addRow("broken link") << QStringLiteral("broken link") << true << QStringList{};
        QTest::addRow("named pipe") << QStringLiteral("pipe") << true << QStringList{};
        QTest::addRow("the entry itself a link to a folder outside")
            << QStringLiteral("entry link") << true << QStringList{};
        QTest::addRow("another user's folder")
            << QStringLiteral("other's folder") << false
            << QStringList{QStringLiteral("sub"), QStringLiteral("sub/theirs"),
                           QStringLiteral("sub/theirs/their.txt")};
        QTest::addRow("another user's file")
            << QStringLiteral("other's file") << false
            << QStringList{QStringLiteral("sub"), QStringLiteral("sub/their.txt")};
    }

    void removalTakesOnlyTheUsersOwnAndFollowsNoLink()
    {
        QFETCH(QString, planted);
        QFETCH(bool, gone);
        QFETCH(QStringList, left);
        const QString base = makePrivateBase();
        QVERIFY(!base.isEmpty());
        const QString precious = makePrecious();
        const QString entry = base + QStringLiteral("/zentrova-converter-1-abcdef");
        QVERIFY(QDir().mkpath(entry + QStringLiteral("/sub/deeper")));
        writeFile(entry + QStringLiteral("/top.txt"), "x");
        writeFile(entry + QStringLiteral("/sub/deeper/inner.txt"), "y");
        // Most things are planted one level down, so the removal has to descend before it meets
        // them.
        const QString inside = entry + QStringLiteral("/sub/");
        if (planted == QLatin1String("folder link")) {
            QVERIFY(QFile::link(precious, inside + QStringLiteral("documents")));
        } else if (planted == QLatin1String("file link")) {
            QVERIFY(QFile::link(precious + QStringLiteral("/thesis.txt"), inside + QStringLiteral("thesis")));
        } else if (planted == QLatin1String("broken link")) {
            QVERIFY(QFile::link(path(QStringLiteral("gone")), inside + QStringLiteral("gone")));
        } else if (planted == QLatin1String("pipe")) {
            // Opening a named pipe to read normally waits for a writer, so a removal that opened
            // it that way would hang here.
            QCOMPARE(::mkfifo(QFile::encodeName(inside + QStringLiteral("pipe")).constData(), 0600), 0);
        } else if (planted == QLatin1String("entry link")) {
            // The folder makes way for a link of the same name. The removal has to take the link
            // itself and leave what it points to.
            QVERIFY(QDir(entry).removeRecursively());
            QVERIFY(QFile::link(precious, entry));
        } else if (planted.startsWith(QLatin1String("other's"))) {
            if (!isRoot())
                QSKIP("Giving files to another user needs root");
            QVERIFY(QDir(inside + QStringLiteral("deeper")).removeRecursively());
            const bool folder = planted == QLatin1String("other's folder");
            const QString theirs = inside + (folder ? QStringLiteral("theirs") : QStringLiteral("their.txt"));
            if (folder) {
                QVERIFY(QDir().mkdir(theirs));
                writeFile(theirs + QStringLiteral("/their.txt"), "theirs");
                QCOMPARE(::chown(QFile::encodeName(theirs + QStringLiteral("/their.txt")).constData(),
                                 OtherUser, OtherGroup),
                         0);
            } else {
                writeFile(theirs, "theirs");
            }
            // The test runs as root here, whom the system would let delete these files. What stays
            // behind therefore shows that the removal itself looks at the owner.
            QCOMPARE(::chown(QFile::encodeName(theirs).constData(), OtherUser, OtherGroup), 0);
        }

        QCOMPARE(removeOwnEntry(base, QStringLiteral("zentrova-converter-1-abcdef")), gone);

        verifyPreciousUntouched();
        if (gone) {
            // exists() follows links and says no for a broken one, so a link left behind has to be
            // asked about separately.
            QVERIFY(!QFileInfo::exists(entry) && !QFileInfo(entry).isSymLink());
        } else {
            QCOMPARE(treeOf(entry), left);
        }
        QVERIFY(QFileInfo::exists(base));
    }

    void removalTakesNoPathButAName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addRow("parent") << QStringLiteral("..");
        QTest::addRow("itself") << QStringLiteral(".");
        // Documents lies beside the base, so this path would lead to a folder that exists.
        QTest::addRow("path") << QStringLiteral("../Documents");
        QTest::addRow("empty") << QString();
    }

    void removalTakesNoPathButAName()
    {
        QFETCH(QString, name);
        const QString base = makePrivateBase();
        makePrecious();
        QVERIFY(!removeOwnEntry(base, name));
        verifyPreciousUntouched();
        QVERIFY(QFileInfo::exists(base));
    }

    // Only the user's own folder is walked: a folder that is not (a link to one included) gives
    // nothing to remove in.
    void folderNotTheUsersOwnIsNotWalked()
    {
        const QString precious = makePrecious();
        const QString link = path(QStringLiteral("runtime-link"));
        QVERIFY(QFile::link(precious, link));
        QCOMPARE(ownEntries(link), QStringList{});
        // "letters" can be reached through the link, so the refusal is not for want of such an
        // entry.
        QVERIFY(!removeOwnEntry(link, QStringLiteral("letters")));
        verifyPreciousUntouched();
        // A plain return and not a skip, as the part with the link has already been checked
        // without root.
        if (!isRoot())
            return;
        QCOMPARE(::chown(QFile::encodeName(precious).constData(), OtherUser, OtherGroup), 0);
        // This time the path is a real folder, and its owner alone is what turns it down.
        QCOMPARE(ownEntries(precious), QStringList{});
        QVERIFY(!removeOwnEntry(precious, QStringLiteral("letters")));
        QCOMPARE(::chown(QFile::encodeName(precious).constData(), ::geteuid(), ::getegid()), 0);
        verifyPreciousUntouched();
    }

    // While the removal walks a folder, whoever can write there swaps its sub-folders for links to
    // the user's documents and back again. Nothing outside the folder may go, in any round.
    void foldersSwappedForLinksMidWalkLeadNowhere()
    {
        const QString base = makePrivateBase();
        const QString precious = makePrecious();
        const QByteArray preciousPath = QFile::encodeName(precious);
        // Each round has 40 folders of 30 files, 1200 in all, so that the walk lasts long enough
        // for swaps to fall into it. Which swap meets which step is left to chance, hence the many
        // rounds.
        constexpr int Rounds = 20;
        constexpr int Folders = 40;
        for (int round = 0; round < Rounds; ++round) {
            const QString entry = base + QStringLiteral("/zentrova-converter-1-round%1").arg(round);
            for (int folder = 0; folder < Folders; ++folder) {
                const QString sub = entry + QStringLiteral("/sub%1").arg(folder);
                QVERIFY(QDir().mkpath(sub));
                for (int file = 0; file < 30; ++file)
                    writeFile(sub + QStringLiteral("/file%1").arg(file), "x");
            }
            // Encoded before the thread starts, so that the swapper can work with plain system
            // calls on byte paths.
            const QByteArray entryPath = QFile::encodeName(entry);
            std::atomic<bool> stop = false;
            std::thread swapper([&] {
                while (!stop) {
                    // `stop` is asked for each folder too, so the thread ends without finishing
                    // its pass.
                    for (int folder = 0; folder < Folders && !stop; ++folder) {
                        const QByteArray sub = entryPath + "/sub" + QByteArray::number(folder);
                        const QByteArray aside = sub + ".aside";
                        // A real folder is moved aside and a link to Documents takes its place. On
                        // a later pass the link cannot be renamed onto the folder set aside while
                        // that is still there, so the other branch removes the link and makes an
                        // empty folder. That branch also makes the folder again if the removal has
                        // taken it.
                        if (::rename(sub.constData(), aside.constData()) == 0) {
                            (void)::symlink(preciousPath.constData(), sub.constData());
                        } else {
                            (void)::unlink(sub.constData());
                            (void)::mkdir(sub.constData(), 0700);
                        }
                    }
                }
            });
            // The result is not checked, as the swapper may put entries back at any moment. A
            // QVERIFY that returned from here would also destroy the running thread object, which
            // ends the program.
            removeOwnEntry(base, entry.sliced(base.size() + 1));
            stop = true;
            // Joined before anything is checked, as the thread uses this round's variables by
            // reference and could still change the folders.
            swapper.join();
            verifyPreciousUntouched();
            // The failed check returned from verifyPreciousUntouched alone, so the loop has to be
            // left here.
            if (QTest::currentTestFailed())
                return;
            // What the swapper put back after the walk had passed goes with another removal.
            QVERIFY(removeOwnEntry(base, entry.sliced(base.size() + 1)));
        }
    }

    // Another file system mounted inside a conversion's folder (a bind mount of the user's own
    // documents, even) is not entered.
    void otherFileSystemsAreNotEntered()
    {
        // Mounting needs root, and the variable tells that the mounts stay within a mount
        // namespace of the test's own.
        if (!isRoot() || qEnvironmentVariableIsEmpty("ZENTROVA_PRIVATE_SPOOL"))
            QSKIP("Needs root in a mount namespace of its own (tools/private-spool.sh)");
        const QString base = makePrivateBase();
        const QString precious = makePrecious();
        const QString entry = base + QStringLiteral("/zentrova-converter-1-mounts");
        const QString bound = entry + QStringLiteral("/bound");
        const QString memory = entry + QStringLiteral("/memory");
        QVERIFY(QDir().mkpath(bound));
        QVERIFY(QDir().mkpath(memory));
        // Documents and the entry lie below the same test folder, so a bind mount shows the same
        // device number as its surroundings. Comparing device numbers would not be enough to
        // notice it.
        QCOMPARE(::mount(QFile::encodeName(precious).constData(), QFile::encodeName(bound).constData(),
                         nullptr, MS_BIND, nullptr),
                 0);
        // Root's own and with mode 0700, so neither owner nor mode gives a reason to stay out: the
        // mount itself has to be noticed.
        QCOMPARE(::mount("zentrova-test", QFile::encodeName(memory).constData(), "tmpfs", 0, "mode=0700"), 0);
        writeFile(memory + QStringLiteral("/kept.txt"), "on another file system");
        // Runs on an early return too, and before cleanup deletes the test's folder, so that
        // deletion does not run into the mounts. MNT_DETACH takes a mount away even while it is in
        // use.
        const auto unmount = qScopeGuard([&] {
            ::umount2(QFile::encodeName(bound).constData(), MNT_DETACH);
            ::umount2(QFile::encodeName(memory).constData(), MNT_DETACH);
        });

        // False, because the folders mounted on cannot go and the entry stays with them.
        QVERIFY(!removeOwnEntry(base, QStringLiteral("zentrova-converter-1-mounts")));

        verifyPreciousUntouched();
        QCOMPARE(contentOf(memory + QStringLiteral("/kept.txt")), QByteArray("on another file system"));
    }

    // What ended programs left goes; what running ones use stays, and the temporary folder that
    // all users share is never looked at.
    void abandonedFoldersGoOthersStay()
    {
        const QString base = makePrivateBase();
        const QString shared = path(QStringLiteral("tmp"));
        QVERIFY(QDir().mkdir(shared));
        // The shared temporary folder for this test, kept apart from the private base.
        qputenv("TMPDIR", QFile::encodeName(shared));
        const qint64 ended = endedProcessId();
        // Turns down both values that endedProcessId gives when it could not read the limit.
        QVERIFY(ended > 1);
        // The parent process serves as another program that is running.
        const qint64 running = ::getppid();
        const QString self = QString::number(QCoreApplication::applicationPid());
        const QStringList abandoned{QStringLiteral("zentrova-converter-%1-aaaaaa").arg(ended)};
        // Kept for different reasons: the first two name running processes, the third has no
        // number where the process id belongs, and the last does not have the converter folders'
        // prefix.
        const QStringList kept{QStringLiteral("zentrova-converter-%1-bbbbbb").arg(running),
                               QStringLiteral("zentrova-converter-%1-cccccc").arg(self),
                               QStringLiteral("zentrova-converter-x-dddddd"), QStringLiteral("other-folder")};
        for (const QString &name : abandoned + kept) {
            QVERIFY(QDir().mkpath(base + QLatin1Char('/') + name + QStringLiteral("/inner")));
            writeFile(base + QLatin1Char('/') + name + QStringLiteral("/inner/file"), "x");
        }
        // Named like an abandoned folder, so it would go if the shared folder were looked at.
        const QString othersShared = shared + QStringLiteral("/zentrova-converter-%1-eeeeee").arg(ended);
        QVERIFY(QDir().mkpath(othersShared));

        // Serves events until the task has finished, so the folders can be compared right after
        // it.
        QCoro::waitFor(removeAbandonedConverterFolders());

        QStringList expected = kept;
        expected.sort();
        // The complete listing is compared, so a folder wrongly removed shows as well as one
        // wrongly left.
        QCOMPARE(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), expected);
        QVERIFY(QFileInfo::exists(othersShared));
    }

    // The removal goes on while the event thread is held: it runs on a thread of its own.
    void removalGoesOnWhileTheEventThreadIsHeld()
    {
        const QString base = makePrivateBase();
        const QString abandoned = base + QStringLiteral("/zentrova-converter-%1-big").arg(endedProcessId());
        QVERIFY(QDir().mkpath(abandoned));
        // Many files give the removal work that lasts, so that it is likely to be still under way
        // when the event thread is held.
        for (int file = 0; file < 5000; ++file)
            writeFile(abandoned + QStringLiteral("/file%1").arg(file), QByteArray());

        // A QCoro task starts running when it is called, up to its first suspension, with no need
        // to be awaited first.
        QCoro::Task<> removal = removeAbandonedConverterFolders();
        // No event is served here: a removal on the event thread could not get on.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // Sleeping keeps this thread from serving events. The deadline of 60 s turns a removal
        // that cannot get on into a failure instead of an endless wait.
        while (QFileInfo::exists(abandoned) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        QVERIFY(!QFileInfo::exists(abandoned));
        // Now events are served again, so that the coroutine can finish before the test's folder
        // and environment are taken away.
        QCoro::waitFor(removal);
    }
};

// Gives the tests a QCoreApplication without a GUI, whose event loop QCoro::waitFor depends on.
QTEST_GUILESS_MAIN(TestPrivateTemporary)
#include "test_privatetemporary.moc"
