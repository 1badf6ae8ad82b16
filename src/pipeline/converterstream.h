#pragma once

#include "pipeline/utf8.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace zentrova {

// One output stream of a converter, taken piece by piece as the converter writes it: checked as
// UTF-8 throughout, its first bytes kept up to a limit, everything after that only counted, so
// that however much a converter writes, the program holds no more than the limit.
class ConverterStream {
public:
    explicit ConverterStream(qsizetype keptLimit);

    void append(QByteArrayView bytes);

    // The whole stream so far is UTF-8; a sequence cut off at its end counts as invalid.
    bool isValidUtf8() const { return m_validator.isValid(); }
    // The kept bytes, decoded. When the limit cut the stream, they end at the last whole
    // character before the cut.
    QString keptText() const;
    // Bytes of the stream that were not kept.
    qint64 droppedBytes() const { return m_total - m_kept.size(); }

private:
    Utf8Validator m_validator;
    qsizetype m_keptLimit;
    QByteArray m_kept;
    qint64 m_total = 0;
    bool m_cut = false;
};

} // namespace zentrova
