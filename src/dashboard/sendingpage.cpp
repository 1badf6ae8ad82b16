#include "dashboard/sendingpage.h"

namespace zentrova {

namespace {

// The page's elements, and the file the PDF becomes in its field.
const QLatin1StringView FileFieldId{"customFile"};
const QLatin1StringView ChooserId{"pdfchooser"};
const QLatin1StringView BadgeId{"druckauftrag-badge"};
const QLatin1StringView PdfName{"document.pdf"};
const QLatin1StringView PdfType{"application/pdf"};

// The statements that place the Blob named `blob` into the page, the one body both hand-overs
// share; the sending page relies on this text byte for byte.
QString placePdfStatements(QLatin1StringView blob)
{
    return QStringLiteral(
               R"js(var file=new File([%1],"%2",{type:"%3"});)js"
               R"js(var dt=new DataTransfer();dt.items.add(file);document.getElementById("%4").files=dt.files;)js"
               R"js(document.getElementById("%5").style.display="none";)js"
               R"js(document.getElementById("%6").style.display="block";)js"
               R"js(return"OK";)js")
        .arg(blob, PdfName, PdfType, FileFieldId, ChooserId, BadgeId);
}

const QLatin1StringView ScriptPrefix{R"js((function(){try{var b=")js"};

const QString &scriptSuffix()
{
    static const QString suffix =
        QLatin1String(
            R"js(";var c=atob(b);var n=new Array(c.length);for(var i=0;i<c.length;i++)n[i]=c.charCodeAt(i);)js"
            R"js(var arr=new Uint8Array(n);var blob=new Blob([arr],{type:"application/pdf"});)js") +
        placePdfStatements(QLatin1StringView("blob")) +
        QLatin1String(R"js(}catch(e){return"ERR:"+e.message;}})())js");
    return suffix;
}

} // namespace

QString handoverScript(const QByteArray &pdfBase64)
{
    const QString &suffix = scriptSuffix();
    QString script;
    script.reserve(ScriptPrefix.size() + pdfBase64.size() + suffix.size());
    script.append(ScriptPrefix);
    script.append(QLatin1StringView(pdfBase64));
    script.append(suffix);
    return script;
}

QString fetchHandoverScript(const QUrl &address, qint64 size)
{
    // XMLHttpRequest, since the engine lets the Fetch API reach HTTP(S) only. The address is the
    // browser's own (scheme, host and hex digits): it needs no escaping.
    return (QStringLiteral(
                R"js(new Promise(function(resolve,reject){var x=new XMLHttpRequest();x.open("GET","%1");)js"
                R"js(x.responseType="blob";x.onload=function(){resolve(x.response);};)js"
                R"js(x.onerror=function(){reject(new Error("the PDF could not be fetched"));};x.send();}))js"
                R"js(.then(function(pdf){)js"
                R"js(if(pdf.size!==%2)throw new Error("the PDF arrived with "+pdf.size+" of %2 bytes");)js") +
            placePdfStatements(QLatin1StringView("pdf")) +
            QLatin1String(R"js(}).catch(function(e){return"ERR:"+e.message;}))js"))
        .arg(address.toString(QUrl::FullyEncoded))
        .arg(size);
}

QString heldPdfCondition(qint64 pdfSize)
{
    // An element is rendered when it has a box; a removed chooser is no longer shown either.
    return QStringLiteral(R"js((function(){
var field=document.getElementById("%1");
var badge=document.getElementById("%2");
var chooser=document.getElementById("%3");
var files=field&&field.files;
if(!files||files.length!==1||files[0].name!=="%4"||files[0].size!==%5)return false;
if(!badge||badge.getClientRects().length===0||getComputedStyle(badge).visibility==="hidden")return false;
return !chooser||chooser.getClientRects().length===0;
})())js")
        .arg(FileFieldId, BadgeId, ChooserId, PdfName, QString::number(pdfSize));
}

} // namespace zentrova
