#include "dashboard/heldpdfcondition.h"

namespace zentrova {

QString heldPdfCondition(qint64 pdfSize)
{
    // An element is rendered when it has a box; a removed chooser is no longer shown either.
    return QStringLiteral(R"js((function(){
var field=document.getElementById("customFile");
var badge=document.getElementById("druckauftrag-badge");
var chooser=document.getElementById("pdfchooser");
var files=field&&field.files;
if(!files||files.length!==1||files[0].name!=="document.pdf"||files[0].size!==%1)return false;
if(!badge||badge.getClientRects().length===0||getComputedStyle(badge).visibility==="hidden")return false;
return !chooser||chooser.getClientRects().length===0;
})())js")
        .arg(pdfSize);
}

} // namespace zentrova
