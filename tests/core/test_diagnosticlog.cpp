/*
 * Writes log entries to files in temporary folders and reads them back to check the stamp, the
 * order and what happens at the size limit. setLogPath chooses the file for the _log calls that
 * follow; this setting is shared by the whole process, so each test that logs sets its own path
 * first. Past the limit the log is moved to the same name with ".1" and a new one is begun. The
 * helpers make numbered messages and take a log apart again, so that a lost or swapped entry shows
 * up in a plain list comparison.
 */
#include "core/diagnosticlog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace zentrova;
using namespace std::chrono;

namespace {

// Gives a moment on a fixed day in local time, so the expected stamps hold in whatever time zone
// the test runs. QDateTime goes no finer than milliseconds, so the microseconds are added
// afterwards: 123 and 456 give ".123456".
system_clock::time_point localTime(int hour, int minute, int second, int millisecond, int microsecond)
{
    const QDateTime local(QDate(2024, 3, 5), QTime(hour, minute, second, millisecond), Qt::LocalTime);
    return system_clock::time_point(milliseconds(local.toMSecsSinceEpoch()) + microseconds(microsecond));
}

// A file that cannot be opened reads as empty, so this cannot tell a missing file from an empty
// one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The messages of a log file, in order, without their stamps; a message may span lines.
QStringList messagesIn(const QString &path)
{
    // Multiline mode lets '^' match at the start of each line, not just of the text. A message
    // with a line that itself begins like "[x] " would be split in two, so test messages must
    // avoid that.
    static const QRegularExpression stamp(QStringLiteral("^\\[[^\\]]+\\] "),
                                          QRegularExpression::MultilineOption);
    // The empty part before the first stamp is skipped. An entry with an empty message still holds
    // its line break and is therefore kept.
    QStringList messages = QString::fromUtf8(readAll(path)).split(stamp, Qt::SkipEmptyParts);
    // Takes off only the line break that ends the entry; those inside a message stay.
    for (QString &message : messages)
        message.chop(1);
    return messages;
}

// Messages of assorted lengths, some over several lines as a converter's error output is.
QStringList numberedMessages(int count)
{
    QStringList messages;
    for (int n = 0; n < count; ++n) {
        QString message = QStringLiteral("Found spool file: /var/spool/zentrova2/job-%1.ps").arg(n);
        // Numbers 3, 10, 17 and so on get a second line of three times as many 'x': 30 of them for
        // 10. The longest in a run of 600 is number 598 with 1794, still well below the 8 KiB
        // limit used with it.
        if (n % 7 == 3)
            message = QStringLiteral("gs stderr: Error %1\n%2").arg(n).arg(QString(n * 3, QLatin1Char('x')));
        messages << message;
    }
    return messages;
}

} // namespace

class TestDiagnosticLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formatsEntry_data()
    {
        QTest::addColumn<system_clock::time_point>("time");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("expected");

        // Three digits follow the seconds when the microseconds are zero, and six when they are
        // not, as in the next row.
        QTest::addRow("whole milliseconds") << localTime(14, 7, 9, 123, 0) << QStringLiteral("App starting")
                                            << QByteArray("[2024-03-05T14:07:09.123] App starting\n");
        QTest::addRow("microsecond digits") << localTime(14, 7, 9, 123, 456) << QStringLiteral("Tray ready")
                                            << QByteArray("[2024-03-05T14:07:09.123456] Tray ready\n");
        QTest::addRow("leading zeros") << localTime(4, 0, 5, 7, 9) << QStringLiteral("x")
                                       << QByteArray("[2024-03-05T04:00:05.007009] x\n");
        // The blank after the stamp is written even when the message is empty.
        QTest::addRow("zero milliseconds")
            << localTime(23, 59, 59, 0, 0) << QString() << QByteArray("[2024-03-05T23:59:59.000] \n");
        // The "%1" must come out unchanged: a message is plain text, not a pattern to be filled
        // in.
        QTest::addRow("line breaks kept")
            << localTime(14, 7, 9, 123, 0) << QStringLiteral("gs stderr: line one\nline two\r\n%1 done")
            << QByteArray("[2024-03-05T14:07:09.123] gs stderr: line one\n"
                          "line two\r\n%1 done\n");
        QTest::addRow("utf-8")
            << localTime(14, 7, 9, 123, 0) << QStringLiteral("Found spool file: Bericht für Jörg.ps")
            << QByteArray("[2024-03-05T14:07:09.123] Found spool file: Bericht f\xc3\xbcr J\xc3\xb6rg.ps\n");
    }

    void formatsEntry()
    {
        QFETCH(system_clock::time_point, time);
        QFETCH(QString, message);
        QFETCH(QByteArray, expected);
        QCOMPARE(formatLogEntry(time, message), expected);
    }

    void appendsToAnEarlierRun()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("app.log"));
        {
            // The inner block closes this file, and so flushes it, before the log is opened for
            // appending.
            QFile earlier(path);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("[2024-01-01T00:00:00.000] Quitting\n");
        }
        setLogPath(path);
        _log(QStringLiteral("App starting (user launch)"));
        _log(QStringLiteral("PS: NOT FOUND"));

        const QList<QByteArray> lines = readAll(path).split('\n');
        // Three entries, each ended by a line break, split into four parts, the last one empty.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QByteArray("[2024-01-01T00:00:00.000] Quitting"));
        QVERIFY(lines[1].endsWith("] App starting (user launch)"));
        QVERIFY(lines[2].endsWith("] PS: NOT FOUND"));
        QVERIFY(lines[3].isEmpty());
        // Line breaks are written as a single '\n' even on a system whose text mode would add a
        // '\r'.
        QVERIFY(!readAll(path).contains('\r'));
    }

    void createsMissingFolders()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a/b/Zentrova2/app.log"));
        setLogPath(path);
        _log(QStringLiteral("Tray ready"));
        QVERIFY(readAll(path).endsWith("] Tray ready\n"));
    }

    // Root ignores permission bits, so an unwritable log is made by putting something in the way.
    void unwritableLogLosesEntriesQuietly_data()
    {
        QTest::addColumn<QString>("logName");
        QTest::addColumn<QString>("obstacle");
        // The slash at the end tells the test to make the obstacle a folder; without it a file is
        // made.
        QTest::addRow("log path is a folder") << QStringLiteral("app.log") << QStringLiteral("app.log/");
        QTest::addRow("data folder is a file") << QStringLiteral("data/app.log") << QStringLiteral("data");
    }

    void unwritableLogLosesEntriesQuietly()
    {
        QFETCH(QString, logName);
        QFETCH(QString, obstacle);
        QTemporaryDir dir;
        if (obstacle.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir(dir.path()).mkpath(obstacle));
        } else {
            QFile file(dir.filePath(obstacle));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        setLogPath(dir.filePath(logName));
        _log(QStringLiteral("lost"));
        // Asks for a file rather than for mere existence, because in the first row a folder stands
        // at the log's path.
        QVERIFY(!QFileInfo(dir.filePath(logName)).isFile());
    }

    void passingTheLimitMovesTheLogAsideAndLosesNoEntry_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("rotations");
        // About 60 bytes an entry: the first passes the limit once, the second many times.
        QTest::addRow("once") << 100 << 1;
        // -1 stands for no fixed number of moves; the test then expects that some of the early
        // entries are gone.
        QTest::addRow("many times") << 600 << -1;
    }

    void passingTheLimitMovesTheLogAsideAndLosesNoEntry()
    {
        QFETCH(int, entries);
        QFETCH(int, rotations);
        const qint64 limit = 8 * 1024;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("app.log"));
        const QString earlier = path + QStringLiteral(".1");
        {
            // An earlier file is already there, so the first move has to replace it rather than
            // fail or add to it.
            QFile older(earlier);
            QVERIFY(older.open(QIODevice::WriteOnly));
            older.write("[2024-01-01T00:00:00.000] from a run long ago\n");
        }
        setLogPath(path, limit);
        const QStringList messages = numberedMessages(entries);
        QStringList earlierWhenFirstMoved;
        for (const QString &message : messages) {
            _log(message);
            // The old file holds one message, so more than one means the first move has taken
            // place. Its content is copied now, since a later move overwrites it.
            if (earlierWhenFirstMoved.isEmpty() && messagesIn(earlier).size() > 1)
                earlierWhenFirstMoved = messagesIn(earlier);
        }

        const QStringList kept = messagesIn(earlier) + messagesIn(path);
        if (rotations == 1) {
            QCOMPARE(kept, messages);
            // Moved aside only for an entry that did not fit: a stamp takes at most 30 bytes.
            QVERIFY(QFileInfo(earlier).size() + messagesIn(path).constFirst().toUtf8().size() + 30 > limit);
        } else {
            // The last two files hold an unbroken run of the latest entries.
            QVERIFY(kept.size() < messages.size());
            // If 90 of 600 messages are kept, they must be the last 90, in order and across both
            // files.
            QCOMPARE(kept, messages.mid(messages.size() - kept.size()));
        }
        // The first file moved aside must begin with the very first message, which also shows that
        // the old content was replaced.
        QCOMPARE(earlierWhenFirstMoved, messages.mid(0, earlierWhenFirstMoved.size()));
        QVERIFY(QFileInfo(earlier).size() <= limit);
        QVERIFY(QFileInfo(path).size() <= limit);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".2")));
    }

    void logThatCannotBeMovedAsideGrowsOn()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("app.log"));
        // A non-empty folder under the earlier file's name resists removal, even for root.
        QVERIFY(QDir().mkpath(path + QStringLiteral(".1/inside")));
        // Sixty messages of more than 60 bytes each pass this small limit several times over, so
        // the move is due early and cannot succeed.
        setLogPath(path, 1024);
        const QStringList messages = numberedMessages(60);
        for (const QString &message : messages)
            _log(message);

        QCOMPARE(messagesIn(path), messages);
        QVERIFY(QFileInfo(path + QStringLiteral(".1/inside")).isDir());
    }

    void programUsesTheFixedLimit()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("app.log"));
        {
            QFile nearlyFull(path);
            QVERIFY(nearlyFull.open(QIODevice::WriteOnly));
            // Leaves room for 40 bytes. The entry "short" takes 32, or 35 with microseconds, and
            // fits; the next message alone has more than the 8 bytes left at best.
            QVERIFY(nearlyFull.resize(LogSizeLimit - 40));
        }
        setLogPath(path);
        _log(QStringLiteral("short"));
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".1")));
        _log(QStringLiteral("this one no longer fits within ten mebibytes"));
        // The bytes that were there before must have moved along with the short entry.
        QVERIFY(QFileInfo(path + QStringLiteral(".1")).size() > LogSizeLimit - 40);
        QVERIFY(readAll(path + QStringLiteral(".1")).endsWith("] short\n"));
        QCOMPARE(messagesIn(path),
                 QStringList{QStringLiteral("this one no longer fits within ten mebibytes")});
    }
};

QTEST_GUILESS_MAIN(TestDiagnosticLog)
#include "test_diagnosticlog.moc"
