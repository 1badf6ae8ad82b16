/*
 * Tells a job's kind from the end of its name alone, without opening the file. One set of
 * templates serves both decoded names and raw bytes, with codeOf bringing either kind of character
 * to a common 16-bit value. PostScript and XPS are settled by the ending, while a PDF must also
 * pass the checks on what stands before its ending.
 */
#include "pipeline/jobkind.h"

#include "pipeline/pipelineplatform.h"

namespace zentrova {

namespace {

char16_t codeOf(QChar c)
{
    return c.unicode();
}

char16_t codeOf(char c)
{
    // Where char is signed, a byte such as 0xE9 is negative and would widen to 0xFFE9 without the
    // step through unsigned char.
    return char16_t(static_cast<unsigned char>(c));
}

template <typename View> bool endsWithIgnoringAsciiCase(View name, QLatin1StringView lowerEnding)
{
    if (name.size() < lowerEnding.size())
        return false;
    const View ending = name.last(lowerEnding.size());
    for (qsizetype index = 0; index < ending.size(); ++index) {
        const char16_t c = codeOf(ending[index]);
        const char16_t lower = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
        if (lower != char16_t(lowerEnding[index].unicode()))
            return false;
    }
    return true;
}

// "~" and eight lower-case hex digits: how an over-long name was shortened for its PDF before
// the shortened name kept the job's own ending. Such PDFs may still lie in the folder.
template <typename View> bool endsWithShortenedNameDigest(View stem)
{
    constexpr qsizetype DigestLength = 9;
    // The length counts the "~" too: "report~0a1b2c3d" matches, "report~0A1B2C3D" does not, as
    // only lower-case digits are taken.
    if (stem.size() < DigestLength || codeOf(stem[stem.size() - DigestLength]) != u'~')
        return false;
    for (qsizetype index = stem.size() - DigestLength + 1; index < stem.size(); ++index) {
        const char16_t c = codeOf(stem[index]);
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

template <typename View> std::optional<JobKind> kindOfName(View name)
{
    // The dot is part of the comparison, so "job.xps" does not pass as ".ps" and the order of
    // these two checks is free.
    if (endsWithIgnoringAsciiCase(name, QLatin1StringView(".ps")))
        return JobKind::PostScript;
    if (endsWithIgnoringAsciiCase(name, QLatin1StringView(".xps")))
        return JobKind::Xps;
    if (!platform::takesPdfJobs() || !endsWithIgnoringAsciiCase(name, QLatin1StringView(".pdf")))
        return std::nullopt;
    // What precedes ".pdf" tells a PDF the program wrote beside a job from a job.
    const View stem = name.first(name.size() - 4);
    // "job.PS.pdf" leaves "job.PS" and is refused; "job.pdf" leaves "job" and goes on to the next
    // check.
    for (const char *ending : {".ps", ".xps", ".pdf"}) {
        if (endsWithIgnoringAsciiCase(stem, QLatin1StringView(ending)))
            return std::nullopt;
    }
    if (endsWithShortenedNameDigest(stem))
        return std::nullopt;
    return JobKind::Pdf;
}

} // namespace

std::optional<JobKind> jobKindOf(QStringView name)
{
    return kindOfName(name);
}

std::optional<JobKind> jobKindOf(QByteArrayView name)
{
    return kindOfName(name);
}

bool isPrintJobName(QStringView name)
{
    return jobKindOf(name).has_value();
}

QLatin1StringView jobEnding(JobKind kind)
{
    switch (kind) {
    case JobKind::PostScript:
        return QLatin1StringView(".ps");
    case JobKind::Xps:
        return QLatin1StringView(".xps");
    case JobKind::Pdf:
        break;
    }
    return QLatin1StringView(".pdf");
}

} // namespace zentrova
