/*
 * Checks that isHiddenStart() finds "--hidden" at any place in the argument list, but only as a
 * whole and exact argument.
 */
#include "app/startup.h"

#include <QTest>

using namespace zentrova;

class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hiddenOnlyForTheExactArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("hidden");

        QTest::addRow("none") << QStringList{} << false;
        QTest::addRow("alone") << QStringList{QStringLiteral("--hidden")} << true;
        QTest::addRow("among others")
            << QStringList{QStringLiteral("a"), QStringLiteral("--hidden"), QStringLiteral("--x")} << true;
        QTest::addRow("last") << QStringList{QStringLiteral("--verbose"), QStringLiteral("--hidden")} << true;
        // From here on come near misses: another case, one dash, a value attached and a leading
        // space each have to give false, so a test by prefix, by substring or without regard to
        // case would fail here.
        QTest::addRow("other case") << QStringList{QStringLiteral("--Hidden")} << false;
        QTest::addRow("single dash") << QStringList{QStringLiteral("-hidden")} << false;
        QTest::addRow("with a value") << QStringList{QStringLiteral("--hidden=1")} << false;
        QTest::addRow("padded") << QStringList{QStringLiteral(" --hidden")} << false;
    }

    void hiddenOnlyForTheExactArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, hidden);
        QCOMPARE(isHiddenStart(arguments), hidden);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
