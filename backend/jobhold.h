#pragma once

#include <string>

namespace zentrova::backend {

// Asks the scheduler that runs this backend (CUPS_SERVER, PRINTER) to hold the job until the
// next full minute at least 30 seconds away, then to run it again. A job held this way never
// uses up the scheduler's retry limit, however long the fault lasts, and stays held across a
// scheduler restart. Returns an empty string when the job is held, else why it is not.
std::string holdJobForAWhile(int jobId);

} // namespace zentrova::backend
