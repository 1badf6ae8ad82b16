#include "support/fakenotifier.h"
#include "support/fakewindow.h"
#include "tray/jobnotice.h"

#include <QTest>

using namespace zentrova;
using namespace zentrova::testing;

namespace {

const QString Ready = QStringLiteral("Print job ready to send");

} // namespace

class TestJobNotice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Events, in order: "ready" (a hand-over reached the page), "waiting N" (the queue's count
    // changed), "look" and "away" (the user activates the window or turns to another).
    void tellsOfJobsOnlyWhenTheUserIsNotLooking_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("shown");

        QTest::addRow("job ready elsewhere") << QStringList{QStringLiteral("ready")} << QStringList{Ready};
        QTest::addRow("job ready in front of the user")
            << QStringList{QStringLiteral("look"), QStringLiteral("ready")} << QStringList{};
        QTest::addRow("jobs queue up behind the page")
            << QStringList{QStringLiteral("ready"), QStringLiteral("waiting 1"), QStringLiteral("waiting 2")}
            << QStringList{Ready, QStringLiteral("1 print job waiting"),
                           QStringLiteral("2 print jobs waiting")};
        QTest::addRow("queue drains one job at a time")
            << QStringList{QStringLiteral("ready"),     QStringLiteral("waiting 1"),
                           QStringLiteral("waiting 2"), QStringLiteral("waiting 1"),
                           QStringLiteral("ready"),     QStringLiteral("waiting 0"),
                           QStringLiteral("ready")}
            << QStringList{Ready, QStringLiteral("1 print job waiting"),
                           QStringLiteral("2 print jobs waiting"), QStringLiteral("1 print job waiting"),
                           Ready};
        QTest::addRow("user looks, then turns away")
            << QStringList{QStringLiteral("ready"), QStringLiteral("look"), QStringLiteral("waiting 1"),
                           QStringLiteral("away"), QStringLiteral("waiting 2")}
            << QStringList{Ready, QStringLiteral("2 print jobs waiting")};
    }

    void tellsOfJobsOnlyWhenTheUserIsNotLooking()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, shown);

        FakeNotifier notifier;
        FakeWindow window;
        JobNotice notice(notifier, window);
        for (const QString &event : events) {
            if (event == QLatin1String("ready"))
                notice.jobReady();
            else if (event == QLatin1String("look"))
                window.active = true;
            else if (event == QLatin1String("away"))
                window.active = false;
            else
                notice.waitingChanged(event.section(QLatin1Char(' '), 1).toLongLong());
        }
        QCOMPARE(notifier.shown, shown);
    }

    void clickOnTheNoticeBringsTheWindowUp()
    {
        FakeNotifier notifier;
        FakeWindow window;
        window.minimized = true;
        JobNotice notice(notifier, window);
        notice.jobReady();
        notifier.click();
        QCOMPARE(window.calls,
                 (QStringList{QStringLiteral("restore"), QStringLiteral("show"), QStringLiteral("focus")}));
    }
};

QTEST_GUILESS_MAIN(TestJobNotice)
#include "test_jobnotice.moc"
