#pragma once

#include <QProcessEnvironment>
#include <QStringList>

namespace zentrova::test {

// An environment of "NAME=value" entries; "NAME=" sets the variable empty.
inline QProcessEnvironment environmentOf(const QStringList &entries)
{
    QProcessEnvironment environment;
    for (const QString &entry : entries)
        environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    return environment;
}

} // namespace zentrova::test
