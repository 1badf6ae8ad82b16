#include "pipeline/converterstream.h"

#include <QStringDecoder>

#include <algorithm>

namespace zentrova {

namespace {

// The length of the bytes up to the end of their last whole UTF-8 character: a sequence whose
// lead byte announces more bytes than follow it is left out.
qsizetype wholeCharactersLength(QByteArrayView bytes)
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
    const auto leadByte = static_cast<unsigned char>(bytes[lead - 1]);
    const int length = leadByte >= 0xF0 ? 4 : leadByte >= 0xE0 ? 3 : leadByte >= 0xC0 ? 2 : 1;
    return length > continuations + 1 ? lead - 1 : bytes.size();
}

} // namespace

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
        m_kept.truncate(wholeCharactersLength(m_kept));
        m_cut = true;
    }
}

QString ConverterStream::keptText() const
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    return decoder(m_kept);
}

} // namespace zentrova
