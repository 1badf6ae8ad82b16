// A print job's title is whatever the printing application or user sends; the backend turns it
// into part of a file name in the user's folder. Whatever the title, the name must stay inside
// the folder, be visible to the program as a job (not hidden, ending ".ps"), and never be taken
// for a leftover temporary file.
#include "slug.h"
#include "temporaryname.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace zentrova::backend;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool isSafeByte(char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '.' || byte == '_' || byte == '-';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view title(reinterpret_cast<const char *>(data), size);
    const std::string slug = titleSlug(title);
    require(!slug.empty() && slug.size() <= 64);
    require(slug.front() != '.' && slug.front() != '_' && slug.front() != '-');
    for (const char byte : slug)
        require(isSafeByte(byte));
    // The same title, the same name: a restarted job keeps its name.
    require(titleSlug(title) == slug);

    for (const std::string_view ending : {".ps", ".pdf"}) {
        for (const int clash : {0, 1, 9999}) {
            const std::string name = jobFileName("4294967295", slug, clash, ending);
            require(name.size() <= 255 && name.ends_with(ending) && name.front() != '.');
            require(name.find('/') == std::string::npos && name != "." && name != "..");
            require(!isTemporaryFileName(name));
        }
    }
    // The title's bytes as a name found in the folder: only the backend's own temporary names
    // are taken for leftovers, and those it makes always are.
    if (isTemporaryFileName(title))
        require(title.front() == '.' && title.ends_with(".tmp") && title.size() <= 1 + 3 * 21 + 4);
    const std::string jobId = slug.substr(0, 10);
    require(isTemporaryFileName(temporaryFileName(jobId, 4194304, static_cast<int>(size))) ==
            (jobId.find_first_not_of("0123456789") == std::string::npos));
    return 0;
}
