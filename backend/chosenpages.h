#pragma once

#include "pagechoice.h"
#include "sheetlayout.h"

#include <chrono>

namespace zentrova::backend {

// How long applying the print dialog's choices to one PDF may take: ZENTROVA_PAGE_CHOICE_SECONDS
// in the scheduler's environment (SetEnv in cupsd.conf; from 0.1 to 3600), else 20 seconds.
std::chrono::milliseconds pageChoiceTimeLimit();

// Writes into outputFd the PDF that inputFd holds (read from its start) with only the chosen
// pages, in the document's order, each once, put on paper as layout asks (arrangeOnSheets); all
// else stays as the application made it: each page's size, its fonts, text and links, its
// streams byte for byte (a page put on a sheet keeps them in a form XObject), the document's own
// information. The work is done in a child process, in time proportional to the pages, for at
// most timeLimit. Returns the number of pages written (sheets, where pages share them).
// Throws a BackendError when writing fails (retry later), no page is chosen (the job is
// cancelled) or the time is up (the job is held); any other exception means the PDF could not
// be read (qpdf refused it, or died on it).
int writeChosenPages(int inputFd, int outputFd, const PageChoice &choice, const SheetLayout &layout = {},
                     std::chrono::milliseconds timeLimit = pageChoiceTimeLimit());

// "Taking the pages chosen (pages 2-3) out of the PDF", "Applying the choices made
// (all pages; landscape) to the PDF" for log lines.
std::string describeWork(const PageChoice &choice, const SheetLayout &layout);

} // namespace zentrova::backend
