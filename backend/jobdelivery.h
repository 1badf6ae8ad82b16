#pragma once

#include "pagechoice.h"
#include "sheetlayout.h"

#include <string>
#include <string_view>

namespace zentrova::backend {

// Copies the job from inputFd into the folder and gives it its job file name only once it is
// complete and synced: the program takes a file as a whole job as soon as it carries a ".ps" or
// ".pdf" name. A PDF job keeps only the pages chosen and is put on paper as layout asks (the
// PostScript road has both applied by the scheduler's filters); with neither it is the
// application's PDF byte for byte. The copy is written under a
// hidden temporary name (exclusive create, no link followed, mode 0600) that a SIGTERM (the job cancelled)
// removes. The job file name never replaces an existing file: "-1", "-2"... are added on a clash. Returns the
// name given. Throws a retry-later error for what keeps the job out of the folder for now (a full disk, no
// rights), a failed one when the job cannot be read.
std::string deliverJob(int folderFd, int inputFd, std::string_view jobId, std::string_view slug,
                       const PageChoice &pages, const SheetLayout &layout);

} // namespace zentrova::backend
