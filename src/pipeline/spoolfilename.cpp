#include "pipeline/spoolfilename.h"

#include <QStringDecoder>

#include <algorithm>

namespace zentrova {

namespace {

bool isControl(char32_t c)
{
    return c < 0x20 || c == 0x7f;
}

// Stateless, so that a sequence cut off at the end counts as invalid too.
bool decodesStrictly(QByteArrayView bytes, QString &text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    text = decoder(bytes);
    return !decoder.hasError();
}

// The length of the one valid character at the start of the bytes, or 0.
qsizetype characterLength(QByteArrayView bytes)
{
    const auto lead = static_cast<unsigned char>(bytes.front());
    const qsizetype length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
    QString text;
    if (length == 0 || length > bytes.size() || !decodesStrictly(bytes.first(length), text))
        return 0;
    return length;
}

} // namespace

bool isUsableFileName(QByteArrayView name)
{
    QString text;
    return decodesStrictly(name, text) &&
           std::none_of(text.cbegin(), text.cend(), [](QChar c) { return isControl(c.unicode()); });
}

QString escapedFileName(QByteArrayView name)
{
    QString text;
    while (!name.isEmpty()) {
        qsizetype length = characterLength(name);
        if (length == 1 && isControl(char32_t(name.front())))
            length = 0;
        if (length > 0) {
            text += QString::fromUtf8(name.first(length));
            name = name.sliced(length);
        } else {
            text += QStringLiteral("\\x%1").arg(static_cast<unsigned char>(name.front()), 2, 16,
                                                QLatin1Char('0'));
            name = name.sliced(1);
        }
    }
    return text;
}

} // namespace zentrova
