#pragma once

#include <string>
#include <string_view>

namespace zentrova::backend {

// A job title made safe as part of a file name: a trailing document ending (".pdf", ".docx") is
// dropped, as the job's file has its own; then ASCII letters, digits, '.', '_' and '-' are
// kept, every other run of bytes becomes one '_'; no leading '.', '_' or '-'; at most 64
// bytes; "untitled" when nothing is left.
std::string titleSlug(std::string_view title);

// "<job id>-<slug><ending>" (ending ".ps" or ".pdf"), with "-<clash>" before the ending when
// clash is above zero.
std::string jobFileName(std::string_view jobId, std::string_view slug, int clash, std::string_view ending);

} // namespace zentrova::backend
