#pragma once

#include "sheetlayout.h"

class QPDF;

namespace zentrova::backend {

// Puts the document's pages on paper as the print dialog asked (pages per sheet, their order
// and borders, the orientation), in place; the document's pages must all be children of the
// page tree's root. Pages per sheet: each sheet is a new page of the queue's paper (the job's
// PageSize, A4 or Letter; else the first page's size), turned to whichever way holds the pages
// largest, with every page a form XObject scaled to fit its cell and centred in it, its links
// moved along with it; the sheets replace the pages. Orientation: a page (or a sheet, after its
// first page) laid out as a portrait one is shown turned by its /Rotate, its content untouched.
// Returns the number of pages of the document now.
int arrangeOnSheets(QPDF &pdf, const SheetLayout &layout);

} // namespace zentrova::backend
