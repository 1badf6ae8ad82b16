#include "pipeline/utf8validator.h"

namespace zentrova {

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
