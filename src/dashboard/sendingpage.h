#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <QUrl>

// The contract with the dashboard's sending page: its file field "customFile", its chooser
// "pdfchooser" and its badge "druckauftrag-badge"; the PDF goes in as "document.pdf" of type
// "application/pdf", the field's only selection (no change event), the chooser hidden and the
// badge shown. The scripts below are the program's whole use of the page.
namespace zentrova {

// The script that places a PDF into the sending page. It evaluates to "OK", or "ERR:" and the
// message when the page lacks one of the elements. The whole PDF travels inside it as its Base64
// text (standard alphabet, padded, no line breaks: what QByteArray::toBase64() gives and atob()
// takes).
QString handoverScript(const QByteArray &pdfBase64);

// The hand-over of a large PDF: a script for Browser::executeAsyncScript that has the page fetch
// the PDF's bytes from the address the browser offered for them, then places them as the
// hand-over script does. Its promise fulfils with "OK", or "ERR:" and the message when a step
// fails, the fetch included (a refused address, a PDF that did not arrive whole).
QString fetchHandoverScript(const QUrl &address, qint64 size);

// An expression that holds while the sending page still shows what the hand-over put there: the
// file field holds that one PDF ("document.pdf" of this size), the badge is shown and the chooser
// is hidden, as rendered (a hidden ancestor hides them too). It reads the page and changes nothing.
QString heldPdfCondition(qint64 pdfSize);

} // namespace zentrova
