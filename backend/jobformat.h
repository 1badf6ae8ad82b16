#pragma once

#include <string_view>

namespace zentrova::backend {

// What a job's bytes are. PDF reaches the backend as the application printed it; everything
// else the scheduler turns into PostScript first.
enum class JobFormat { PostScript, Pdf };

// Read from the job's first bytes as the scheduler reads them: a PDF starts with "%PDF-",
// after line breaks at most.
JobFormat jobFormatOf(std::string_view head);

// The ending of the job's file name: ".pdf" or ".ps".
std::string_view fileEnding(JobFormat format);

} // namespace zentrova::backend
