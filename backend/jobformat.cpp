/*
 * Tells PDF jobs from PostScript by content and picks the file ending.
 */
#include "jobformat.h"

namespace zentrova::backend {

JobFormat jobFormatOf(std::string_view head)
{
    const std::size_t start = head.find_first_not_of("\r\n");
    // Empty input or line breaks alone give npos, hence PostScript.
    if (start != std::string_view::npos && head.substr(start).starts_with("%PDF-"))
        return JobFormat::Pdf;
    return JobFormat::PostScript;
}

std::string_view fileEnding(JobFormat format)
{
    return format == JobFormat::Pdf ? ".pdf" : ".ps";
}

} // namespace zentrova::backend
