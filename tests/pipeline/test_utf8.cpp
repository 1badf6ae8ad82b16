#include "pipeline/utf8.h"

#include <QTest>

using namespace zentrova;

Q_DECLARE_METATYPE(std::optional<QString>)

class TestUtf8 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One table for every reading: whether the whole is UTF-8 (in one piece and fed byte by
    // byte), how long its first character is, and where its last whole character ends.
    void readings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qsizetype>("leading");
        QTest::addColumn<qsizetype>("whole");

        QTest::addRow("empty") << QByteArray() << true << qsizetype(0) << qsizetype(0);
        QTest::addRow("ASCII") << QByteArray("ab") << true << qsizetype(1) << qsizetype(2);
        QTest::addRow("two bytes") << QByteArray("\xc3\xa9") << true << qsizetype(2) << qsizetype(2);
        QTest::addRow("four bytes") << QByteArray("\xf0\x9f\x98\x80") << true << qsizetype(4) << qsizetype(4);
        QTest::addRow("cut-off sequence") << QByteArray("a\xe2\x82") << false << qsizetype(1) << qsizetype(1);
        QTest::addRow("cut-off lead only") << QByteArray("\xe2") << false << qsizetype(0) << qsizetype(0);
        QTest::addRow("overlong") << QByteArray("\xc0\xaf") << false << qsizetype(0) << qsizetype(2);
        QTest::addRow("surrogate") << QByteArray("\xed\xa0\x80") << false << qsizetype(0) << qsizetype(3);
        QTest::addRow("beyond U+10FFFF")
            << QByteArray("\xf4\x90\x80\x80") << false << qsizetype(0) << qsizetype(4);
        QTest::addRow("stray continuation") << QByteArray("\x80") << false << qsizetype(0) << qsizetype(1);
        // Read as a four-byte lead whose sequence is cut off: none of it is kept.
        QTest::addRow("not a lead") << QByteArray("\xff") << false << qsizetype(0) << qsizetype(0);
    }

    void readings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QFETCH(qsizetype, leading);
        QFETCH(qsizetype, whole);

        QCOMPARE(decodeUtf8Strictly(bytes).has_value(), valid);
        if (valid)
            QCOMPARE(*decodeUtf8Strictly(bytes), QString::fromUtf8(bytes));
        Utf8Validator inOne;
        inOne.feed(bytes);
        QCOMPARE(inOne.isValid(), valid);
        Utf8Validator byteByByte;
        for (const char byte : std::as_const(bytes))
            byteByByte.feed(QByteArrayView(&byte, 1));
        QCOMPARE(byteByByte.isValid(), valid);
        QCOMPARE(leadingUtf8CharacterLength(bytes), leading);
        QCOMPARE(wholeUtf8CharactersLength(bytes), whole);
    }
};

QTEST_GUILESS_MAIN(TestUtf8)
#include "test_utf8.moc"
