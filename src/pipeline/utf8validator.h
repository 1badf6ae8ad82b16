#pragma once

#include <QByteArrayView>

namespace zentrova {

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
