#pragma once

#include <QByteArray>
#include <QString>

namespace zentrova {

// The script that places a PDF into the sending page's file field as "document.pdf", hides
// "pdfchooser" and shows "druckauftrag-badge". It evaluates to "OK", or "ERR:" and the message
// when the page lacks one of those elements. The whole PDF travels inside it as its Base64 text
// (standard alphabet, padded, no line breaks: what QByteArray::toBase64() gives and atob() takes).
QString handoverScript(const QByteArray &pdfBase64);

} // namespace zentrova
