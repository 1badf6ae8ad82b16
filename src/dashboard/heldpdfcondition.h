#pragma once

#include <QString>
#include <QtGlobal>

namespace zentrova {

// An expression that holds while the sending page still shows what the hand-over put there: the
// file field holds that one PDF ("document.pdf" of this size), the badge is shown and the chooser
// is hidden, as rendered (a hidden ancestor hides them too). It reads the page and changes nothing.
QString heldPdfCondition(qint64 pdfSize);

} // namespace zentrova
