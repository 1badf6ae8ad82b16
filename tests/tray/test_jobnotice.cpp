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
    // Events, in order: "ready" (a hand-over reached the page), "sent" (its job left the page),
    // "waiting N" (the queue's count changed), "look" and "away" (the user opens the window or
    // turns to another), "failed T" (the job titled T could not be converted, for the first time),
    // "failing T1,T2" (the titles of the jobs still failing). Notices taken away show as
    // "withdrawn", failure notices with "failure: ".
    void tellsOfJobsOnlyWhenTheUserIsNotLooking_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("shown");

        QTest::addRow("job ready elsewhere") << QStringList{QStringLiteral("ready")} << QStringList{Ready};
        QTest::addRow("job ready in front of the user")
            << QStringList{QStringLiteral("look"), QStringLiteral("ready")} << QStringList{};
        QTest::addRow("jobs queue up behind the page")
            << QStringList{QStringLiteral("ready"), QStringLiteral("waiting 1"), QStringLiteral("waiting 2")}
            << QStringList{Ready, Ready + QStringLiteral(" \u2013 1 more waiting"),
                           Ready + QStringLiteral(" \u2013 2 more waiting")};
        QTest::addRow("queue drains one job at a time")
            << QStringList{QStringLiteral("ready"), QStringLiteral("waiting 1"), QStringLiteral("waiting 2"),
                           QStringLiteral("sent"),  QStringLiteral("waiting 1"), QStringLiteral("ready"),
                           QStringLiteral("sent"),  QStringLiteral("waiting 0"), QStringLiteral("ready"),
                           QStringLiteral("sent")}
            << QStringList{Ready,
                           Ready + QStringLiteral(" \u2013 1 more waiting"),
                           Ready + QStringLiteral(" \u2013 2 more waiting"),
                           QStringLiteral("withdrawn"),
                           Ready + QStringLiteral(" \u2013 1 more waiting"),
                           QStringLiteral("withdrawn"),
                           Ready,
                           QStringLiteral("withdrawn")};
        QTest::addRow("user looks, then turns away")
            << QStringList{QStringLiteral("ready"), QStringLiteral("look"), QStringLiteral("waiting 1"),
                           QStringLiteral("away"), QStringLiteral("waiting 2")}
            << QStringList{Ready, QStringLiteral("withdrawn"),
                           Ready + QStringLiteral(" \u2013 2 more waiting")};
        QTest::addRow("sent while the user looks: nothing to take away")
            << QStringList{QStringLiteral("look"), QStringLiteral("ready"), QStringLiteral("sent")}
            << QStringList{};
        QTest::addRow("failure told once, whoever looks, until the window opens")
            << QStringList{QStringLiteral("look"), QStringLiteral("failed Invoice 117"),
                           QStringLiteral("away"), QStringLiteral("ready"),
                           QStringLiteral("sent"), QStringLiteral("look")}
            << QStringList{QStringLiteral("failure: Print job could not be converted: Invoice 117"), Ready,
                           QStringLiteral("withdrawn"), QStringLiteral("failure withdrawn")};
        QTest::addRow("failure notice goes with its jobs")
            << QStringList{QStringLiteral("failed Invoice 117"), QStringLiteral("failed Report"),
                           QStringLiteral("failing Report"), QStringLiteral("failing")}
            << QStringList{
                   QStringLiteral("failure: Print job could not be converted: Invoice 117"),
                   QStringLiteral("failure: 2 print jobs could not be converted: Invoice 117, Report"),
                   QStringLiteral("failure: Print job could not be converted: Report"),
                   QStringLiteral("failure withdrawn")};
    }

    void tellsOfJobsOnlyWhenTheUserIsNotLooking()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, shown);

        FakeNotifier notifier;
        FakeWindow window;
        JobNotice notice(notifier, window);
        for (const QString &event : events) {
            const QString argument = event.section(QLatin1Char(' '), 1);
            if (event == QLatin1String("ready")) {
                notice.jobReady();
            } else if (event == QLatin1String("sent")) {
                notice.jobLeftPage();
            } else if (event == QLatin1String("look")) {
                // The user brings the window to the front.
                window.active = true;
                notice.windowOpened();
            } else if (event == QLatin1String("away")) {
                window.active = false;
            } else if (event.startsWith(QLatin1String("failed "))) {
                notice.jobFailed(argument);
            } else if (event.startsWith(QLatin1String("failing"))) {
                notice.failingJobsChanged(argument.isEmpty() ? QStringList{}
                                                             : argument.split(QLatin1Char(',')));
            } else {
                notice.waitingChanged(argument.toLongLong());
            }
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
