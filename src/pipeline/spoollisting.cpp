/*
 * Judges a name by its ending alone: .ps or .xps, with only the ASCII letters A to Z matched
 * regardless of case.
 */
#include "pipeline/spoollisting.h"

namespace zentrova {

namespace {

bool endsWithIgnoringAsciiCase(QStringView name, QLatin1StringView lowerEnding)
{
    // last() needs at least that many characters, so shorter names are turned away first; a bare
    // ".PS" passes.
    if (name.size() < lowerEnding.size())
        return false;
    const QStringView ending = name.last(lowerEnding.size());
    for (qsizetype index = 0; index < ending.size(); ++index) {
        const char16_t c = ending[index].unicode();
        const char16_t lower = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
        if (lower != char16_t(lowerEnding[index].unicode()))
            return false;
    }
    return true;
}

} // namespace

bool isPrintJobName(QStringView name)
{
    return endsWithIgnoringAsciiCase(name, QLatin1StringView(".ps")) ||
           endsWithIgnoringAsciiCase(name, QLatin1StringView(".xps"));
}

} // namespace zentrova
