/*
 * Joins prefix, Base64 text and suffix unescaped; this holds because Base64 has no quote or
 * backslash that could end the script's string literal early.
 */
#include "dashboard/handoverscript.h"

namespace zentrova {

namespace {

// The sending page relies on this text byte for byte; it is the whole contract with the page.
constexpr QLatin1StringView ScriptPrefix{R"js((function(){try{var b=")js"};
// atob() gives one character per byte, so charCodeAt() yields 0 to 255; a Blob built from the
// string itself would store bytes above 127 as two.
constexpr QLatin1StringView ScriptSuffix{
    R"js(";var c=atob(b);var n=new Array(c.length);for(var i=0;i<c.length;i++)n[i]=c.charCodeAt(i);)js"
    R"js(var arr=new Uint8Array(n);var blob=new Blob([arr],{type:"application/pdf"});)js"
    R"js(var file=new File([blob],"document.pdf",{type:"application/pdf"});)js"
    R"js(var dt=new DataTransfer();dt.items.add(file);document.getElementById("customFile").files=dt.files;)js"
    R"js(document.getElementById("pdfchooser").style.display="none";)js"
    R"js(document.getElementById("druckauftrag-badge").style.display="block";)js"
    R"js(return"OK";}catch(e){return"ERR:"+e.message;}})())js"};

} // namespace

QString handoverScript(const QByteArray &pdfBase64)
{
    QString script;
    // One allocation for the whole script: a 1 MiB PDF alone adds 1398104 characters.
    script.reserve(ScriptPrefix.size() + pdfBase64.size() + ScriptSuffix.size());
    script.append(ScriptPrefix);
    script.append(QLatin1StringView(pdfBase64));
    script.append(ScriptSuffix);
    return script;
}

} // namespace zentrova
