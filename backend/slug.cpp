#include "slug.h"

namespace zentrova::backend {

namespace {

constexpr std::size_t MaxSlugBytes = 64;

bool isAsciiLetter(char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

bool isAsciiDigit(char byte)
{
    return byte >= '0' && byte <= '9';
}

bool isKept(char byte)
{
    return isAsciiLetter(byte) || isAsciiDigit(byte) || byte == '.' || byte == '_' || byte == '-';
}

// Applications title a job with the document's file name, "report.pdf"; the job's own ending
// follows anyway. An ending is one to four letters and digits, at least one a letter (so that
// "Version 2.0" stays whole), after a '.' that something precedes.
std::string_view withoutDocumentEnding(std::string_view title)
{
    constexpr std::size_t MaxEndingBytes = 4;
    const std::size_t dot = title.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return title;
    const std::string_view ending = title.substr(dot + 1);
    if (ending.empty() || ending.size() > MaxEndingBytes)
        return title;
    bool hasLetter = false;
    for (const char byte : ending) {
        if (!isAsciiLetter(byte) && !isAsciiDigit(byte))
            return title;
        hasLetter = hasLetter || isAsciiLetter(byte);
    }
    return hasLetter ? title.substr(0, dot) : title;
}

} // namespace

std::string titleSlug(std::string_view title)
{
    title = withoutDocumentEnding(title);
    std::string slug;
    bool inReplacedRun = false;
    for (const char byte : title) {
        if (isKept(byte)) {
            slug += byte;
            inReplacedRun = false;
        } else if (!inReplacedRun) {
            slug += '_';
            inReplacedRun = true;
        }
    }
    // A leading '.' would hide the file from the program; a leading '-' reads as an option.
    const std::size_t start = slug.find_first_not_of("._-");
    slug = start == std::string::npos ? std::string() : slug.substr(start, MaxSlugBytes);
    return slug.empty() ? std::string("untitled") : slug;
}

std::string jobFileName(std::string_view jobId, std::string_view slug, int clash, std::string_view ending)
{
    std::string name(jobId);
    name += '-';
    name += slug;
    if (clash > 0)
        name += '-' + std::to_string(clash);
    name += ending;
    return name;
}

} // namespace zentrova::backend
