/*
 * Tests the raw bytes of a file name for use as text, and spells out in hex what cannot be shown.
 */
#include "pipeline/spoolfilename.h"

#include "pipeline/utf8.h"

#include <algorithm>

namespace zentrova {

namespace {

bool isControl(char32_t c)
{
    return c < 0x20 || c == 0x7f;
}

} // namespace

bool isUsableFileName(QByteArrayView name)
{
    const std::optional<QString> text = decodeUtf8Strictly(name);
    return text && std::none_of(text->cbegin(), text->cend(), [](QChar c) { return isControl(c.unicode()); });
}

QString escapedFileName(QByteArrayView name)
{
    QString text;
    while (!name.isEmpty()) {
        qsizetype length = leadingUtf8CharacterLength(name);
        // A control character is valid UTF-8 of one byte, so its length is zeroed to send it to
        // the escaping branch.
        if (length == 1 && isControl(char32_t(name.front())))
            length = 0;
        if (length > 0) {
            text += QString::fromUtf8(name.first(length));
            name = name.sliced(length);
        } else {
            // A newline byte becomes \x0a; the cast keeps bytes from 0x80 up from turning
            // negative.
            text += QStringLiteral("\\x%1").arg(static_cast<unsigned char>(name.front()), 2, 16,
                                                QLatin1Char('0'));
            // Dropping a single byte lets decoding resume at the very next one.
            name = name.sliced(1);
        }
    }
    return text;
}

} // namespace zentrova
