#pragma once

#include "core/diagnosticlog.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace zentrova::testing {

// The messages of the log at logPath(), oldest first, without their time stamps. Entries are
// cut at the stamps rather than at line ends: a message may span lines (a converter's output).
inline QStringList loggedMessages()
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression stamp(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\dT[\\d:.]+\\] "),
                                          QRegularExpression::MultilineOption);
    QStringList messages = QString::fromUtf8(file.readAll()).split(stamp, Qt::SkipEmptyParts);
    for (QString &message : messages) {
        if (message.endsWith(QLatin1Char('\n')))
            message.chop(1);
    }
    return messages;
}

} // namespace zentrova::testing
