#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// The program's one reading of UTF-8 (RFC 3629), for what strangers control: the names in the
// spool folder and what a converter writes.
namespace zentrova {

// The bytes as text when they are UTF-8 throughout; a sequence cut off at the end makes them none.
std::optional<QString> decodeUtf8Strictly(QByteArrayView bytes);

// The length of the one valid character at the start of the bytes, or 0 when they start with
// none (a stray byte, a cut-off or overlong sequence, a surrogate).
qsizetype leadingUtf8CharacterLength(QByteArrayView bytes);

// The length of the bytes up to the end of their last whole character: a sequence whose lead
// byte announces more bytes than follow it is left out.
qsizetype wholeUtf8CharactersLength(QByteArrayView bytes);

// Checks a byte stream for UTF-8 as it arrives in pieces, without keeping any of it. A sequence
// split between two pieces is fine; overlong forms, surrogates and code points beyond U+10FFFF
// are not.
class Utf8Validator {
public:
    void feed(QByteArrayView bytes);

    // Everything fed so far is UTF-8 and ends on a character boundary, so a sequence cut off at
    // the end of the stream counts as invalid.
    bool isValid() const { return !m_failed && m_pending == 0; }

private:
    bool m_failed = false;
    // Continuation bytes the current sequence still needs, and the range the next one must lie in.
    int m_pending = 0;
    unsigned char m_low = 0x80;
    unsigned char m_high = 0xBF;
};

} // namespace zentrova
