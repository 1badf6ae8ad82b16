#include "temporaryname.h"

namespace zentrova::backend {

namespace {

constexpr std::size_t MaxNumberDigits = 20;

// Consumes a run of 1 to MaxNumberDigits digits from the front of text.
bool takeNumber(std::string_view &text)
{
    std::size_t digits = 0;
    while (digits < text.size() && digits <= MaxNumberDigits && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits == 0 || digits > MaxNumberDigits)
        return false;
    text.remove_prefix(digits);
    return true;
}

bool takeByte(std::string_view &text, char byte)
{
    if (text.empty() || text.front() != byte)
        return false;
    text.remove_prefix(1);
    return true;
}

} // namespace

std::string temporaryFileName(std::string_view jobId, pid_t process, int attempt)
{
    // Appended piece by piece: GCC 12 at -O3 takes a chain of + here for an overlapping copy.
    std::string name(".");
    name.append(jobId.substr(0, MaxNumberDigits));
    name += '-';
    name += std::to_string(process);
    name += '-';
    name += std::to_string(attempt);
    name += ".tmp";
    return name;
}

bool isTemporaryFileName(std::string_view name)
{
    return takeByte(name, '.') && takeNumber(name) && takeByte(name, '-') && takeNumber(name) &&
           takeByte(name, '-') && takeNumber(name) && name == ".tmp";
}

} // namespace zentrova::backend
