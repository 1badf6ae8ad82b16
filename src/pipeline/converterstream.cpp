/*
 * Sends each piece through the validator and the byte count, but stores only what still fits under
 * the limit.
 */
#include "pipeline/converterstream.h"

#include <QStringDecoder>

#include <algorithm>

namespace zentrova {

ConverterStream::ConverterStream(qsizetype keptLimit)
    : m_keptLimit(keptLimit)
{}

void ConverterStream::append(QByteArrayView bytes)
{
    m_validator.feed(bytes);
    m_total += bytes.size();
    if (m_cut || bytes.isEmpty())
        return;
    const qsizetype room = m_keptLimit - m_kept.size();
    m_kept.append(bytes.first(std::min(room, bytes.size())));
    if (bytes.size() > room) {
        // With a limit of 10 and 8 bytes kept, a piece of 5 adds 2. Dropping a split character may
        // free room again, which m_cut keeps later pieces from filling.
        m_kept.truncate(wholeUtf8CharactersLength(m_kept));
        m_cut = true;
    }
}

QString ConverterStream::keptText() const
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    return decoder(m_kept);
}

} // namespace zentrova
