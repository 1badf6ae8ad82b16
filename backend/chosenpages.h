#pragma once

#include "pagechoice.h"

namespace zentrova::backend {

// Writes into outputFd the PDF that inputFd holds (read from its start) with only the chosen
// pages, in their order; all else stays as the application made it: each page's size, its
// fonts, text and links, the document's own information. Returns the number of pages kept.
// Throws a BackendError when writing fails (retry later) or no page is chosen (the job is
// cancelled); any other exception means the PDF could not be read.
int writeChosenPages(int inputFd, int outputFd, const PageChoice &choice);

} // namespace zentrova::backend
