#include "core/wakesignal.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zentrova;
using namespace std::chrono_literals;

class TestWakeSignal : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachWakeFileIsToldOnce()
    {
        QTemporaryDir dir;
        const QString wake = dir.filePath(QStringLiteral(".wake"));
        WakeSignal signal(wake);
        QSignalSpy woken(&signal, &WakeSignal::woken);

        signal.check();
        QCOMPARE(woken.count(), 0);

        QVERIFY(QFile(wake).open(QIODevice::WriteOnly));
        signal.check();
        QCOMPARE(woken.count(), 1);
        QVERIFY(!QFileInfo::exists(wake));
        signal.check();
        QCOMPARE(woken.count(), 1);
    }

    // A second start's activation token is handed on before the window is asked up; a file that
    // holds none still wakes.
    void theTokenComesBeforeTheWake_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("told");
        QTest::addRow("token") << QByteArray("kwin-7\n")
                               << QStringList{QStringLiteral("token:kwin-7"), QStringLiteral("woken")};
        QTest::addRow("empty") << QByteArray() << QStringList{QStringLiteral("woken")};
        QTest::addRow("not a token") << QByteArray("two words") << QStringList{QStringLiteral("woken")};
    }

    void theTokenComesBeforeTheWake()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, told);
        QTemporaryDir dir;
        const QString wake = dir.filePath(QStringLiteral(".wake"));
        QFile file(wake);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
        file.close();
        WakeSignal signal(wake);
        QStringList heard;
        connect(&signal, &WakeSignal::activationToken, this,
                [&](const QString &token) { heard.append(QStringLiteral("token:") + token); });
        connect(&signal, &WakeSignal::woken, this, [&] { heard.append(QStringLiteral("woken")); });

        signal.check();
        QCOMPARE(heard, told);
        QVERIFY(!QFileInfo::exists(wake));
    }

    // Where no scans look for it, its own period does, until stopped.
    void aPeriodOfItsOwnFindsItUntilStopped()
    {
        QTemporaryDir dir;
        const QString wake = dir.filePath(QStringLiteral(".wake"));
        WakeSignal signal(wake);
        QSignalSpy woken(&signal, &WakeSignal::woken);
        signal.checkEvery(20ms);

        QVERIFY(QFile(wake).open(QIODevice::WriteOnly));
        QTRY_COMPARE(woken.count(), 1);
        QVERIFY(!QFileInfo::exists(wake));

        signal.stop();
        QVERIFY(QFile(wake).open(QIODevice::WriteOnly));
        // A timer of three periods, started after the stop, fires after any tick the stopped
        // one would have made (Qt fires due timers in the order of their deadlines).
        bool threePeriodsLater = false;
        QTimer::singleShot(60ms, Qt::PreciseTimer, this, [&] { threePeriodsLater = true; });
        QTRY_VERIFY(threePeriodsLater);
        QCOMPARE(woken.count(), 1);
        QVERIFY(QFileInfo::exists(wake));
    }
};

QTEST_GUILESS_MAIN(TestWakeSignal)
#include "test_wakesignal.moc"
