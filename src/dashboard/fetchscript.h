#pragma once

#include <QString>
#include <QUrl>

namespace zentrova {

// The hand-over of a large PDF: a script for Browser::executeAsyncScript that has the page fetch
// the PDF's bytes from the address the browser offered for them, then does what the hand-over
// script does, in its order: "document.pdf" of type "application/pdf" becomes the only selection
// of "customFile" (no change event), "pdfchooser" is hidden and "druckauftrag-badge" shown. Its
// promise fulfils with "OK", or "ERR:" and the message when a step fails, the fetch included (a
// refused address, a PDF that did not arrive whole).
QString fetchHandoverScript(const QUrl &address, qint64 size);

} // namespace zentrova
