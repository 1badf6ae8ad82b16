#include "pipeline/utf8.h"

#include <QStringDecoder>

namespace zentrova {

namespace {

// How many bytes a sequence with this lead byte takes, as its form announces; 0 for a byte that
// cannot lead one.
qsizetype announcedLength(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
}

} // namespace

std::optional<QString> decodeUtf8Strictly(QByteArrayView bytes)
{
    // Stateless, so that a sequence cut off at the end counts as invalid too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

qsizetype leadingUtf8CharacterLength(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return 0;
    const qsizetype length = announcedLength(static_cast<unsigned char>(bytes.front()));
    if (length == 0 || length > bytes.size())
        return 0;
    Utf8Validator validator;
    validator.feed(bytes.first(length));
    return validator.isValid() ? length : 0;
}

qsizetype wholeUtf8CharactersLength(QByteArrayView bytes)
{
    const auto isContinuation = [&](qsizetype index) {
        return (static_cast<unsigned char>(bytes[index]) & 0xC0) == 0x80;
    };
    qsizetype lead = bytes.size();
    int continuations = 0;
    while (lead > 0 && continuations < 3 && isContinuation(lead - 1)) {
        --lead;
        ++continuations;
    }
    if (lead == 0)
        return bytes.size();
    const qsizetype length =
        std::max<qsizetype>(announcedLength(static_cast<unsigned char>(bytes[lead - 1])), 1);
    return length > continuations + 1 ? lead - 1 : bytes.size();
}

void Utf8Validator::feed(QByteArrayView bytes)
{
    for (const char byte : bytes) {
        if (m_failed)
            return;
        const auto b = static_cast<unsigned char>(byte);
        if (m_pending > 0) {
            if (b < m_low || b > m_high) {
                m_failed = true;
                return;
            }
            --m_pending;
            m_low = 0x80;
            m_high = 0xBF;
            continue;
        }
        if (b < 0x80)
            continue;
        // The lead byte fixes the length and, for the edges of the range, where the first
        // continuation byte may lie (RFC 3629, section 4).
        if (b >= 0xC2 && b <= 0xDF) {
            m_pending = 1;
        } else if (b == 0xE0) {
            m_pending = 2;
            m_low = 0xA0;
        } else if (b == 0xED) {
            m_pending = 2;
            m_high = 0x9F;
        } else if (b >= 0xE1 && b <= 0xEF) {
            m_pending = 2;
        } else if (b == 0xF0) {
            m_pending = 3;
            m_low = 0x90;
        } else if (b == 0xF4) {
            m_pending = 3;
            m_high = 0x8F;
        } else if (b >= 0xF1 && b <= 0xF3) {
            m_pending = 3;
        } else {
            m_failed = true;
        }
    }
}

} // namespace zentrova
