#include "slug.h"

namespace zentrova::backend {

namespace {

constexpr std::size_t MaxSlugBytes = 64;

bool isKept(char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '.' || byte == '_' || byte == '-';
}

} // namespace

std::string titleSlug(std::string_view title)
{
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

std::string jobFileName(std::string_view jobId, std::string_view slug, int clash)
{
    std::string name(jobId);
    name += '-';
    name += slug;
    if (clash > 0)
        name += '-' + std::to_string(clash);
    return name + ".ps";
}

} // namespace zentrova::backend
