/*
 * Feeds ConverterStream byte sequences in pieces and checks two results: whether the whole stream
 * is valid UTF-8, and which text it keeps under a byte limit. The verdict must depend on the bytes
 * alone, not on where they are cut, so it is compared with Qt's decoder run over the joined bytes.
 * Fixed rows cover the known edge cases, and a seeded random test covers combinations nobody
 * listed.
 */
#include "pipeline/converterstream.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTest>

using namespace zentrova;

namespace {

using Pieces = QList<QByteArray>;

// The stream in pieces cut after each of the given byte counts.
Pieces cut(const QByteArray &bytes, const QList<int> &lengths)
{
    // The last piece is whatever remains, and it may be empty. For example, "abcd" with lengths 1
    // and 2 gives "a", "bc" and "d".
    Pieces pieces;
    qsizetype at = 0;
    for (const int length : lengths) {
        pieces << bytes.mid(at, length);
        at += length;
    }
    pieces << bytes.mid(at);
    return pieces;
}

bool qtDecodesWithoutError(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error. By default the decoder would hold it
    // back and wait for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // The decoder call returns a lazy proxy, and the conversion to QString does the decoding.
    // Without this variable hasError() would have nothing to report.
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

} // namespace

class TestConverterStream : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void checksUtf8AcrossPieces_data()
    {
        QTest::addColumn<Pieces>("pieces");
        QTest::addColumn<bool>("valid");
        const QByteArray mixed = "Seite \xc3\xbc \xe2\x82\xac \xf0\x9d\x84\x9e.";
        QTest::addRow("nothing") << Pieces{} << true;
        QTest::addRow("ASCII") << Pieces{"Page 1\n", "Page 2\n"} << true;
        QTest::addRow("whole characters") << Pieces{mixed} << true;
        // "Seite " takes six bytes, so a cut after seven falls between \xc3 and \xbc.
        QTest::addRow("two-byte character split") << cut(mixed, {7}) << true;
        QTest::addRow("three-byte character split twice") << cut(mixed, {10, 1, 1}) << true;
        QTest::addRow("four-byte character split thrice") << cut(mixed, {14, 1, 1, 1}) << true;
        // The lengths use up all 18 bytes, so cut() adds an empty last piece, which must not
        // disturb the verdict.
        QTest::addRow("one byte a piece") << cut(mixed, QList<int>(mixed.size(), 1)) << true;
        // Every byte is right so far, but the third one is missing when the stream ends.
        QTest::addRow("cut off at the end") << Pieces{"Seite ", "\xe2\x82"} << false;
        QTest::addRow("stray continuation byte") << Pieces{"a\x80z"} << false;
        QTest::addRow("byte never in UTF-8") << Pieces{"bad \xff byte"} << false;
        QTest::addRow("lead byte without its continuation") << Pieces{"\xc3", "A"} << false;
        // Decoded naively these two bytes give 0x2F, a slash, which UTF-8 allows only as a single
        // byte.
        QTest::addRow("overlong slash") << Pieces{"\xc0\xaf"} << false;
        QTest::addRow("overlong three bytes") << Pieces{"\xe0\x80", "\xaf"} << false;
        // After \xed the next byte may go up to \x9f only; \xa0 would begin the surrogate range at
        // U+D800.
        QTest::addRow("surrogate") << Pieces{"\xed\xa0\x80"} << false;
        QTest::addRow("beyond U+10FFFF") << Pieces{"\xf4\x90\x80\x80"} << false;
        // An error must stick: later good text does not make the stream valid again.
        QTest::addRow("error followed by good text") << Pieces{"\xff", "all fine from here"} << false;
    }

    void checksUtf8AcrossPieces()
    {
        QFETCH(Pieces, pieces);
        QFETCH(bool, valid);
        // With a limit of 0 no text is kept, so the verdict cannot rest on the kept bytes.
        ConverterStream stream(0);
        for (const QByteArray &piece : pieces)
            stream.append(piece);
        QCOMPARE(stream.isValidUtf8(), valid);
        QCOMPARE(qtDecodesWithoutError(pieces.join()), valid);
    }

    // Whatever the bytes and however they are cut, the stream agrees with Qt's own decoder.
    void agreesWithQtOnArbitraryBytes()
    {
        // The fixed seed gives the same sequences on each run, so a failure can be repeated.
        QRandomGenerator random(20261215);
        // Mostly bytes that begin or continue sequences, so that near misses are common.
        const QByteArray alphabet =
            "a\x7f\x80\x8f\x90\x9f\xa0\xbf\xc0\xc1\xc2\xdf\xe0\xe1\xed\xef\xf0\xf1\xf4\xf5\xff";
        for (int round = 0; round < 20000; ++round) {
            QByteArray bytes;
            // The upper bound is exclusive: one to eight bytes here, and pieces of one to three
            // below.
            const int length = random.bounded(1, 9);
            for (int index = 0; index < length; ++index)
                bytes += alphabet.at(random.bounded(int(alphabet.size())));
            ConverterStream stream(0);
            qsizetype at = 0;
            while (at < bytes.size()) {
                const int piece = random.bounded(1, 4);
                // sliced() must stay within the bytes, hence the clamp. With five bytes and two
                // pieces of three, the second is cut to two; at then becomes 6, which ends the
                // loop.
                stream.append(
                    QByteArrayView(bytes).sliced(at, std::min<qsizetype>(piece, bytes.size() - at)));
                at += piece;
            }
            QVERIFY2(stream.isValidUtf8() == qtDecodesWithoutError(bytes), bytes.toHex(' ').constData());
        }
    }

    void keepsUpToItsLimitAndCountsTheRest_data()
    {
        QTest::addColumn<Pieces>("pieces");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<qint64>("dropped");
        QTest::addRow("under the limit")
            << Pieces{"abc", "def"} << 8 << QStringLiteral("abcdef") << qint64(0);
        QTest::addRow("exactly the limit")
            << Pieces{"abcd", "efgh"} << 8 << QStringLiteral("abcdefgh") << qint64(0);
        QTest::addRow("beyond, in one piece")
            << Pieces{"abcdefghij"} << 8 << QStringLiteral("abcdefgh") << qint64(2);
        // The first piece fills the limit exactly, and the later ones add 1 + 7 + 1 = 9 dropped
        // bytes.
        QTest::addRow("beyond, over many pieces")
            << Pieces{"abcdefgh", "i", "jklmnop", "q"} << 8 << QStringLiteral("abcdefgh") << qint64(9);
        // The euro sign takes bytes 7 to 9: a limit of 8 would cut it.
        QTest::addRow("limit inside a character")
            << Pieces{"abcdefg\xe2\x82\xac", "xyz"} << 8 << QStringLiteral("abcdefg") << qint64(6);
        // The first piece ends inside the euro sign, whose last byte arrives with the second piece
        // and just fits as byte 9.
        QTest::addRow("limit after a whole character")
            << Pieces{"abcdef\xe2\x82", "\xac", "xyz"} << 9 << QStringLiteral("abcdef\u20ac") << qint64(3);
        QTest::addRow("nothing kept") << Pieces{"Page 1\n", "Page 2\n"} << 0 << QString() << qint64(14);
    }

    void keepsUpToItsLimitAndCountsTheRest()
    {
        QFETCH(Pieces, pieces);
        QFETCH(int, limit);
        QFETCH(QString, kept);
        QFETCH(qint64, dropped);
        ConverterStream stream(limit);
        for (const QByteArray &piece : pieces)
            stream.append(piece);
        QCOMPARE(stream.keptText(), kept);
        QCOMPARE(stream.droppedBytes(), dropped);
        // Validity covers the dropped bytes too, and a character that straddles the limit does not
        // count as an error.
        QVERIFY(stream.isValidUtf8());
    }
};

QTEST_GUILESS_MAIN(TestConverterStream)
#include "test_converterstream.moc"
