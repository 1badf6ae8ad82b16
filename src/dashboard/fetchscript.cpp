#include "dashboard/fetchscript.h"

namespace zentrova {

QString fetchHandoverScript(const QUrl &address, qint64 size)
{
    // XMLHttpRequest, since the engine lets the Fetch API reach HTTP(S) only. The address is the
    // browser's own (scheme, host and hex digits): it needs no escaping.
    return QStringLiteral(
               R"js(new Promise(function(resolve,reject){var x=new XMLHttpRequest();x.open("GET","%1");)js"
               R"js(x.responseType="blob";x.onload=function(){resolve(x.response);};)js"
               R"js(x.onerror=function(){reject(new Error("the PDF could not be fetched"));};x.send();}))js"
               R"js(.then(function(pdf){)js"
               R"js(if(pdf.size!==%2)throw new Error("the PDF arrived with "+pdf.size+" of %2 bytes");)js"
               R"js(var file=new File([pdf],"document.pdf",{type:"application/pdf"});)js"
               R"js(var dt=new DataTransfer();dt.items.add(file);document.getElementById("customFile").files=dt.files;)js"
               R"js(document.getElementById("pdfchooser").style.display="none";)js"
               R"js(document.getElementById("druckauftrag-badge").style.display="block";)js"
               R"js(return"OK";}).catch(function(e){return"ERR:"+e.message;}))js")
        .arg(address.toString(QUrl::FullyEncoded))
        .arg(size);
}

} // namespace zentrova
