/*
 * Checks which converter program _findExe and _findXpsConverter pick when candidates lie in the
 * converter folder, on the search path, in both or in neither. Both folders sit under one
 * temporary directory, and PATH is pointed at the second, so a test decides what can be found by
 * the stub files it puts there. QtTest calls init() before each test function and each data row,
 * which gives every case empty folders. The expected results are full paths, compared as exact
 * strings.
 */
#include "pipeline/converterlookup.h"
#include "pipeline/pipelineplatform.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace zentrova;

namespace {

// The order is the order of preference: with both files present, the lookup must return the first.
const QStringList WindowsNames{QStringLiteral("gswin64c.exe"), QStringLiteral("gswin32c.exe")};

// Puts a small stub at the path and adds the execute bits to the permissions it already has. The
// parent folder must exist, because opening a QFile creates no folders. A failing QVERIFY marks
// the test as failed but returns from this helper only, so the caller carries on.
void createExecutable(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

} // namespace

class TestConverterLookup : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QByteArray m_savedPath;

    // Both folders end in a separator, as the converter folder does.
    QString folder() const { return m_dir.filePath(QStringLiteral("gs/bin/")); }
    // The only entry of PATH while a test runs.
    QString searchPath() const { return m_dir.filePath(QStringLiteral("path/")); }

private Q_SLOTS:
    // QtTest runs this once before the first init(), so the real PATH is read before init()
    // overwrites it.
    void initTestCase() { m_savedPath = qgetenv("PATH"); }
    void cleanupTestCase() { qputenv("PATH", m_savedPath); }

    // Removes before it creates, so that a stub left by an earlier row cannot win in a later one.
    // On the first run neither folder exists yet, which removeRecursively() counts as success.
    void init()
    {
        QVERIFY(QDir(folder()).removeRecursively());
        QVERIFY(QDir(searchPath()).removeRecursively());
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(QDir().mkpath(searchPath()));
        // Nothing outside the test's folders may be found, the system's own gs included.
        qputenv("PATH", QDir::toNativeSeparators(searchPath()).toUtf8());
    }

    void prefersTheFirstNameInTheFolder_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("found"); // empty: none
        QTest::addRow("both") << WindowsNames << QStringLiteral("gswin64c.exe");
        QTest::addRow("32-bit alone")
            << QStringList{QStringLiteral("gswin32c.exe")} << QStringLiteral("gswin32c.exe");
        QTest::addRow("64-bit alone")
            << QStringList{QStringLiteral("gswin64c.exe")} << QStringLiteral("gswin64c.exe");
        // An executable is present, but under a name that was not asked for.
        QTest::addRow("neither") << QStringList{QStringLiteral("gxpswin64.exe")} << QString();
        // The trailing slash makes the test create a directory of that name. The lookup must pass
        // over it and go on to the second name.
        QTest::addRow("folder under the first name")
            << QStringList{QStringLiteral("gswin64c.exe/"), QStringLiteral("gswin32c.exe")}
            << QStringLiteral("gswin32c.exe");
    }

    void prefersTheFirstNameInTheFolder()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, found);
        for (const QString &name : present) {
            if (name.endsWith(QLatin1Char('/')))
                QVERIFY(QDir().mkpath(folder() + name));
            else
                createExecutable(folder() + name);
        }

        const std::optional<QString> result = _findExe(WindowsNames, folder());

        // Nothing found is an empty optional, not an empty string. Without this branch an empty
        // name would make the expected path the folder itself.
        if (found.isEmpty())
            QCOMPARE(result, std::nullopt);
        else
            QCOMPARE(result, std::optional<QString>(folder() + found));
    }

    void fallsBackToTheSearchPath()
    {
#ifdef Q_OS_WIN
        QSKIP("The converters ship with the program on Windows (bundledConvertersOnly)");
#endif
        // The converter folder is still empty here, so the lookup has to go on to PATH.
        createExecutable(searchPath() + QStringLiteral("gs"));
        QCOMPARE(_findExe({QStringLiteral("gs")}, folder()),
                 std::optional<QString>(searchPath() + QStringLiteral("gs")));

        // The bundled converter wins over the system's.
        createExecutable(folder() + QStringLiteral("gs"));
        QCOMPARE(_findExe({QStringLiteral("gs")}, folder()),
                 std::optional<QString>(folder() + QStringLiteral("gs")));
    }

    // Windows: a converter on the search path is never taken, nor one in the current folder,
    // where the system's own search would look first.
    void bundledConvertersOnly()
    {
#ifndef Q_OS_WIN
        QSKIP("Converters installed system-wide serve here (fallsBackToTheSearchPath)");
#endif
        const QStringList everyName = platform::postScriptConverterNames() + platform::xpsConverterNames();
        for (const QString &name : everyName) {
            // Stubs under every known name go to both places that must be ignored, so a hit in
            // either would show up below.
            createExecutable(searchPath() + name);
            createExecutable(QDir::current().filePath(name));
        }
        // A failing QCOMPARE returns from the function at once, so the removal hangs on scope
        // exit. The current folder lies outside the temporary directory, and init() would not
        // clear it.
        const auto removeFromCurrentFolder = qScopeGuard([&] {
            for (const QString &name : everyName)
                QFile::remove(QDir::current().filePath(name));
        });

        QCOMPARE(_findExe(platform::postScriptConverterNames(), folder()), std::nullopt);
        QCOMPARE(_findXpsConverter(folder()), std::nullopt);

        // The last name is used, so the lookup must try the whole list and not just its first
        // entry. constLast() needs a list that is not empty.
        createExecutable(folder() + platform::xpsConverterNames().constLast());
        QCOMPARE(_findXpsConverter(folder()),
                 std::optional<ConverterProgram>(folder() + platform::xpsConverterNames().constLast()));
    }

    void xpsConverterFallsBackToXpstopdf_data()
    {
        QTest::addColumn<QStringList>("present"); // "folder/<name>" or "path/<name>"
        QTest::addColumn<QString>("found");       // empty: none
        QTest::addRow("GhostXPS in the folder")
            << QStringList{QStringLiteral("folder/gxps"), QStringLiteral("folder/xpstopdf")}
            << QStringLiteral("folder/gxps");
        // Any GhostXPS, even the system's, wins over a bundled xpstopdf.
        QTest::addRow("GhostXPS on the search path")
            << QStringList{QStringLiteral("path/gxps"), QStringLiteral("folder/xpstopdf")}
            << QStringLiteral("path/gxps");
        // With no gxps anywhere, the usual order applies to xpstopdf: the folder before the search
        // path.
        QTest::addRow("xpstopdf in the folder")
            << QStringList{QStringLiteral("folder/xpstopdf"), QStringLiteral("path/xpstopdf")}
            << QStringLiteral("folder/xpstopdf");
        QTest::addRow("xpstopdf on the search path")
            << QStringList{QStringLiteral("path/xpstopdf")} << QStringLiteral("path/xpstopdf");
        // A gs alone does not count as an XPS converter.
        QTest::addRow("neither") << QStringList{QStringLiteral("path/gs")} << QString();
    }

    void xpsConverterFallsBackToXpstopdf()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows has no fallback XPS converter: GhostXPS ships with the program");
#endif
        QFETCH(QStringList, present);
        QFETCH(QString, found);
        // Turns a row's short form into a real path: "folder/gxps" becomes folder() + "gxps", and
        // any other prefix leads to searchPath().
        const auto place = [this](const QString &where) {
            return (where.startsWith(QLatin1String("folder/")) ? folder() : searchPath()) +
                   where.section(QLatin1Char('/'), 1);
        };
        for (const QString &where : present)
            createExecutable(place(where));

        const std::optional<ConverterProgram> result = _findXpsConverter(folder());

        if (found.isEmpty()) {
            QCOMPARE(result, std::nullopt);
        } else {
            // Stops the test before the empty optional would be dereferenced below.
            QVERIFY(result);
            QCOMPARE(result->path, place(found));
            // xpstopdf takes just the two paths; GhostXPS, Ghostscript's options.
            QCOMPARE(result->arguments, found.endsWith(QLatin1String("/xpstopdf"))
                                            ? ConverterArguments::InputAndOutput
                                            : ConverterArguments::Ghostscript);
        }
    }

    void nothingFoundAnywhere()
    {
        // The search path is not empty, so this shows that the lookup goes by name and does not
        // take whichever converter is there.
        createExecutable(searchPath() + QStringLiteral("gs"));
        QCOMPARE(_findExe({QStringLiteral("gxps")}, folder()), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestConverterLookup)
#include "test_converterlookup.moc"
